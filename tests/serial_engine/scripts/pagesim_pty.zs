' pagesim --pty as its own program: a page over the serial cable.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 3
dev.PortNumber = @PORT@
set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print "MsgNumber:", m.MsgNumber
