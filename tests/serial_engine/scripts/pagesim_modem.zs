' pagesim --modem as its own program: a page to its modem, then a number it answers BUSY.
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
on error resume next
dev.PhoneNumber = "5550199"
set n = root.OutBox.Add("Busy?")
n.Addresses.Add "5550001", 1
print "Send:", n.Send
print Err
