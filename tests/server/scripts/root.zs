' The root object late-bound: every property, a callback, the subscriber, address lists and engine errors.
set root = CreateObject("Vorlan.PagerSvr.1")
print "defaults:", root.TimeZone, root.MEDLevel, root.Interrupt
print "no pin:", root.Pin
print "no code:", root.SecurityCode
print "no sender:", root.SenderID

root.Pin = "5551234"
print "Pin:", root.Pin
root.SecurityCode = "s3cret"
print "SecurityCode:", root.SecurityCode
root.SenderID = "Ann"
print "SenderID:", root.SenderID
root.TimeZone = "TZ=EST5EDT"
print "TimeZone:", root.TimeZone
root.MEDLevel = 2
print "MEDLevel:", root.MEDLevel
root.Interrupt = True
print "Interrupt:", root.Interrupt
root.Interrupt = 0
print "Interrupt:", root.Interrupt
root.SenderID = ""
print "SenderID emptied:", root.SenderID

set cb = CreateCallback()
root.AddCallBack cb
root.AddCallBack cb
root.RemoveCallBack cb
root.RemoveCallBack cb
print "callback added and removed"

set sub = root.Subscriber
print "Subscriber:", sub, sub.Pin, sub.Type
sub.Type = 3
sub.Pin = "ann@example.com"
print "Subscriber:", sub.Pin, sub.Type
sub.UsageCode = "U7"
print "UsageCode:", sub.UsageCode
sub.id = 42
print "id:", sub.id

on error resume next
sub.Type = 1
sub.Pin = "555-1234"
print Err
print "Pin kept:", sub.Pin
sub.Type = 0
sub.Pin = "1"
print Err
set dev = root.Device
print "Device:", dev
set page = root.OutBox.Add("hi")
set rcpt = page.Addresses
rcpt.Add "5551234", 1
rcpt.Add "ann@example.com", 3
rcpt.Add "12-3", 1
print Err
rcpt.Add "123", "x"
print Err
print "recipients:", rcpt.Count
for each a in rcpt
print "  ", a.Pin, a.Type
next
root.TimeZone = "PATH=/tmp"
print Err
print "TimeZone kept:", root.TimeZone
on error goto 0

sub.Type = 1
root.Pin = "12x"
print "not reached"
