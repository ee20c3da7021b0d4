' The in-box filled from the mailbox: every field of each message, by time, body kind and state.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Subscriber.Pin = "5551234"
root.SecurityCode = "1234"
root.Device.Type = 4
root.Device.IP_Host = "127.0.0.1"
root.Device.PortNumber = @PORT@
set box = root.InBox
print "filters:", box.Hours, box.Types, box.States

' Text messages of the last day in the default states.
print "retrieve:", box.Retrieve(24)
print "count:", box.Count
for each m in box
  print m.MsgID, m.Text, m.Type, m.State, m.Time, m.SenderID, m.MsgNumber, m.Options, m.Responses, m.StateChanged
  print "  from:", m.From.Pin, m.From.Type
next
print "connected:", root.Device.IsConnected

' Binary messages only, Deferred added to the states: the filter stays for the next retrieve.
box.RemoveAll
print "retrieve:", box.Retrieve(24, 2, 15)
print "filters:", box.Hours, box.Types, box.States
for each m in box
  print m.MsgID, m.Text, m.Type, m.State, m.Time, m.Options
  print "  from:", m.From.Pin, m.From.Type
next

' Text in every state but Filed, over 48 hours: the older message and the deferred one come too, and
' the retrieve appends to what the in-box holds.
print "retrieve:", box.Retrieve(48, 1, 29)
print "count:", box.Count
for each m in box
  print m.MsgID, m.State, m.Time
next
