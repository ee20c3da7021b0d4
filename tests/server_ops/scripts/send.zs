' A page to two recipients with a reply address: the progress texts, the confirmation and its time, and
' who keeps the connection open.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
root.SenderID = "Ann"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 4
dev.IP_Host = "127.0.0.1"
dev.PortNumber = @PORT@

set m = root.OutBox.Add("Lunch at noon?")
m.Addresses.Add "5550001", 1
m.Addresses.Add "5550002", 1
m.Replies.Add "5559999", 1
print "before:", m.MsgNumber, m.Time
print "Send:", m.Send
print "MsgNumber:", m.MsgNumber
print "Time:", m.Time
print "connected after the send made it:", dev.IsConnected

print "Connect:", dev.Connect
print "Connect again:", dev.Connect
set n = root.OutBox.Add("Second page")
n.Addresses.Add "5550001", 1
print "Send:", n.Send, n.MsgNumber
print "connected after the script made it:", dev.IsConnected
dev.DisConnect
print "after DisConnect:", dev.IsConnected, root.OutBox.Count
