' A state update and a delete in the mailbox, seen by the next retrieve.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Subscriber.Pin = "5551234"
root.SecurityCode = "1234"
root.Device.Type = 4
root.Device.IP_Host = "127.0.0.1"
root.Device.PortNumber = @PORT@
set box = root.InBox
print "retrieve:", box.Retrieve(24, 3, 15)
for each m in box
  print m.MsgID, m.State
next
print "nothing changed:", box.UpdateStates

set first = box.Item(1)
first.State = 1
print "same state:", first.StateChanged
first.State = 2
print "filed:", first.StateChanged
set deferred = box.Item(3)
print deferred.MsgID, deferred.State
deferred.State = 4
print "updated:", box.UpdateStates
print "connected:", root.Device.IsConnected

set binary = box.Item(2)
print "delete", binary.MsgID, binary.DeleteMsg
print "kept:", box.Count, binary.State

box.RemoveAll
print "retrieve:", box.Retrieve(24, 3, 31)
for each m in box
  print m.MsgID, m.State, m.StateChanged
next

' In the default states the deleted message is gone.
box.RemoveAll
print "retrieve:", box.Retrieve(24, 3, 7)
for each m in box
  print m.MsgID, m.State
next
