' A sent page's delivery events: submitted, delivered, read and replied with the reply text.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set dev = root.Device
dev.Type = 4
dev.IP_Host = "127.0.0.1"
dev.PortNumber = @PORT@
set m = root.OutBox.Add("Dinner at eight")
m.Addresses.Add "5550001", 1
print "Send:", m.Send, m.MsgNumber

set cb = CreateCallback()
root.AddCallBack cb
print "GetStatus:", m.GetStatus
print "events:", m.Events.Count
for each e in m.Events
  print e.Type, e.Status, e.Recipient.Pin, e.Recipient.Type, e.Time, e.Reply
next
