' A busy number: the send fails with the dial failure's own text.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 1
dev.PortNumber = @PORT@
dev.PhoneNumber = "5550199"
on error resume next
set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print Err
print "MsgNumber:", m.MsgNumber
print "connected:", dev.IsConnected
