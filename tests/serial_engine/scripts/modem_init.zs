' A modem that refuses "&F": with the init string the call fails with the modem's ERROR; with an empty one the
' built-in sequence falls back to its short form and the page goes.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set dev = root.Device
dev.Type = 1
dev.PortNumber = @PORT@
dev.PhoneNumber = "5550100"
on error resume next
print "InitString:", dev.InitString
set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print Err
dev.InitString = ""
print "Send:", m.Send
print "MsgNumber:", m.MsgNumber
