' Interrupt put from a progress callback cancels the running send; the connection it made stays up.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
set cb.OnProgress = root
cb.OnProgressText = "Sending message..."
root.AddCallBack cb
set dev = root.Device
dev.Type = 4
dev.IP_Host = "127.0.0.1"
dev.PortNumber = @PORT@
set m = root.OutBox.Add("Never mind")
m.Addresses.Add "5550001", 1
on error resume next
print "Send:", m.Send
print Err
on error goto 0
print "MsgNumber:", m.MsgNumber, "connected:", dev.IsConnected
dev.DisConnect
print "Interrupt:", root.Interrupt
