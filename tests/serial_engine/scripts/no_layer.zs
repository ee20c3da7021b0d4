' An engine without the line layer beside it: a TAPI device cannot be chosen and the type stays.
set root = CreateObject("Vorlan.PagerSvr.1")
set dev = root.Device
on error resume next
dev.Type = 5
print Err
print "Type:", dev.Type
