' Updates the service refuses fail with the service's text, and nothing reads as done.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Subscriber.Pin = "5551234"
root.SecurityCode = "1234"
root.Device.Type = 4
root.Device.IP_Host = "127.0.0.1"
root.Device.PortNumber = @PORT@
set box = root.InBox
print "retrieve:", box.Retrieve(24)
set first = box.Item(1)
set second = box.Item(2)
on error resume next

' Refused with an Error.
first.State = 2
print "update:", box.UpdateStates
print err
' Refused with a Reject.
print "delete:", second.DeleteMsg
print err
' Refused with an Error again.
print "delete:", second.DeleteMsg
print err
root.Device.DisConnect

set p = root.Profile
p.SecurityCode = "9876"
print "profile update:", p.Update
print err
' The same update refused with a Reject.
print "profile update:", p.Update
print err
