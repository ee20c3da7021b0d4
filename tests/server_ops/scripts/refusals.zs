' The service's refusals and the texts the client matches: a Reject, more than 50 recipients, an
' address the service refuses, and a PIN unfit for its type refused at the put.
set root = CreateObject("Vorlan.PagerSvr.1")
root.Pin = "5551234"
root.SecurityCode = "1234"
set cb = CreateCallback()
root.AddCallBack cb
set dev = root.Device
dev.Type = 4
dev.IP_Host = "127.0.0.1"
dev.PortNumber = @PORT@
on error resume next
set m = root.OutBox.Add("Rejected")
m.Addresses.Add "5550001", 1
print "Send:", m.Send
print Err
print "MsgNumber:", m.MsgNumber
dev.DisConnect

set big = root.OutBox.Add("To everyone")
big.Addresses.Add "5550001", 1
big.Addresses.Add "5550002", 1
big.Addresses.Add "5550003", 1
big.Addresses.Add "5550004", 1
big.Addresses.Add "5550005", 1
big.Addresses.Add "5550006", 1
big.Addresses.Add "5550007", 1
big.Addresses.Add "5550008", 1
big.Addresses.Add "5550009", 1
big.Addresses.Add "5550010", 1
big.Addresses.Add "5550011", 1
big.Addresses.Add "5550012", 1
big.Addresses.Add "5550013", 1
big.Addresses.Add "5550014", 1
big.Addresses.Add "5550015", 1
big.Addresses.Add "5550016", 1
big.Addresses.Add "5550017", 1
big.Addresses.Add "5550018", 1
big.Addresses.Add "5550019", 1
big.Addresses.Add "5550020", 1
big.Addresses.Add "5550021", 1
big.Addresses.Add "5550022", 1
big.Addresses.Add "5550023", 1
big.Addresses.Add "5550024", 1
big.Addresses.Add "5550025", 1
big.Addresses.Add "5550026", 1
big.Addresses.Add "5550027", 1
big.Addresses.Add "5550028", 1
big.Addresses.Add "5550029", 1
big.Addresses.Add "5550030", 1
big.Addresses.Add "5550031", 1
big.Addresses.Add "5550032", 1
big.Addresses.Add "5550033", 1
big.Addresses.Add "5550034", 1
big.Addresses.Add "5550035", 1
big.Addresses.Add "5550036", 1
big.Addresses.Add "5550037", 1
big.Addresses.Add "5550038", 1
big.Addresses.Add "5550039", 1
big.Addresses.Add "5550040", 1
big.Addresses.Add "5550041", 1
big.Addresses.Add "5550042", 1
big.Addresses.Add "5550043", 1
big.Addresses.Add "5550044", 1
big.Addresses.Add "5550045", 1
big.Addresses.Add "5550046", 1
big.Addresses.Add "5550047", 1
big.Addresses.Add "5550048", 1
big.Addresses.Add "5550049", 1
big.Addresses.Add "5550050", 1
big.Addresses.Add "5550051", 1
print "recipients:", big.Addresses.Count
print "Send:", big.Send
print Err
print "MsgNumber:", big.MsgNumber
dev.DisConnect

set bad = root.OutBox.Add("Hello")
bad.Addresses.Add "5550001", 1
bad.Addresses.Add "5550404", 1
print "Send:", bad.Send
print Err
dev.DisConnect

set pin = root.OutBox.Add("Hello")
pin.Addresses.Add "555-0101", 1
print Err
pin.Addresses.Add "ann@example.com", 2
print Err
print "recipients:", pin.Addresses.Count
