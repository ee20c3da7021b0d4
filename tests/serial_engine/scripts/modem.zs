' A page over the modem: the dialling texts, the confirmation, the hang-up after the send, and the page's
' delivery events fetched over a second call.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 1
dev.PortNumber = @PORT@
dev.PhoneNumber = "5550100"
set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print "MsgNumber:", m.MsgNumber
print "connected:", dev.IsConnected
print "GetStatus:", m.GetStatus
print "events:", m.Events.Count
for each e in m.Events
  print e.Type, e.Status, e.Recipient.Pin, e.Reply
next
