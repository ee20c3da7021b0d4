' A telephony line: the lines listed and found, and a page over it (every write waits a second).
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 5
dev.PortNumber = @PORT@
dev.PhoneNumber = "5550100"
print "lines:", dev.LineCount
print "line 0:", dev.LineDesc(0), dev.LineID(0)
print "found:", dev.FindLine(4097), dev.FindLine(77)
set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print "MsgNumber:", m.MsgNumber
