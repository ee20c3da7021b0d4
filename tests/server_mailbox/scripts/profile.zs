' The profile read from the service, its security code changed and written back, and read again.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Subscriber.Pin = "5551234"
root.SecurityCode = "1234"
root.Device.Type = 4
root.Device.IP_Host = "127.0.0.1"
root.Device.PortNumber = @PORT@
set p = root.Profile
print "empty:", p.Count, p.SecurityCode
print "retrieve:", p.Retrieve
print "count:", p.Count
set e = p.Item(1)
print "entry:", e.Group, e.ParamID, e.Value, e.Dirty
print "code:", p.SecurityCode

p.SecurityCode = "9876"
print "changed:", e.Value, e.Dirty
print "update:", p.Update
print "connected:", root.Device.IsConnected

' The new code signs on from now on.
root.SecurityCode = "9876"
print "retrieve:", p.Retrieve
print "count:", p.Count, p.SecurityCode, p.Item(1).Dirty
