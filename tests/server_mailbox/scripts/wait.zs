' A wait for new messages returns the one that reaches the mailbox while the service holds the wait.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Subscriber.Pin = "5551234"
root.SecurityCode = "1234"
root.Device.Type = 4
root.Device.IP_Host = "127.0.0.1"
root.Device.PortNumber = @PORT@
set cb = CreateCallback()
root.AddCallBack cb
set box = root.InBox
print "waited:", box.WaitForMsgs
print "count:", box.Count
set m = box.Item(1)
print m.MsgID, m.Text, m.Type, m.State, m.From.Pin, m.StateChanged
print "connected:", root.Device.IsConnected
root.Device.DisConnect
root.RemoveCallBack cb

' A wait needs the socket device.
root.Device.Type = 1
on error resume next
print "modem:", box.WaitForMsgs
print err
