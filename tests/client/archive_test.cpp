// Archive mechanics: string and count forms, the big-index escape, object numbering, Windows-1252 text,
// and the earlier record versions that are still read.
#include <functional>

#include "data/address.h"
#include "data/archive.h"
#include "data/event1.h"
#include "golden.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"

namespace {

// Expected bytes are written as hex pairs with quoted text standing for its own characters;
// multi-byte numbers have the low byte first.
class ArchiveTest : public ClientTest {};

TEST_F(ArchiveTest, StringLengthForms) {
  struct Case {
    size_t length;
    std::string prefix;
  };
  // Up to 254 the length is one byte. FF leads to a word, and a word of FFFF leads to a DWORD. 255
  // is FF and then 00FF. The word form ends at 0xFFFD, so 0xFFFE already takes the DWORD.
  const Case cases[] = {
      {0, Bytes("00")},
      {254, Bytes("FE")},
      {255, Bytes("FF FF 00")},
      {0xFFFD, Bytes("FF FD FF")},
      {0xFFFE, Bytes("FF FF FF FE FF 00 00")},
      {0x10000, Bytes("FF FF FF 00 00 01 00")},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    // x is one byte in Windows-1252, so the output is exactly the prefix plus the length.
    w.WriteString(QString(static_cast<qsizetype>(c.length), u'x'));
    const std::string& out = w.Bytes();
    ASSERT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(Hex(out.substr(0, c.prefix.size())), Hex(c.prefix)) << c.length;
    ArchiveReader r(out);
    EXPECT_EQ(r.ReadString().size(), static_cast<qsizetype>(c.length));
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST_F(ArchiveTest, CountEscapeAbove0xFFFE) {
  CStringArray a;
  // A count of 0xFFFF is the escape mark itself and can't be stored as a word. The header
  // therefore ends in the mark FF FF and the DWORD FF FF 00 00.
  for (int i = 0; i < 0xFFFF; ++i) a.Add(QString());
  ArchiveWriter w;
  w.WriteObject(&a);
  const std::string head = Bytes("FF FF 00 00 0C 00 \"CStringArray\" FF FF FF FF 00 00");
  EXPECT_EQ(Hex(w.Bytes().substr(0, head.size())), Hex(head));
  ArchiveReader r(w.Bytes());
  EXPECT_EQ(r.Read<CStringArray>()->GetSize(), 0xFFFF);
}

// A class first seen after entry 0x7FFE is referred to by 0x7FFF and a DWORD with bit 31 set.
TEST_F(ArchiveTest, BigClassIndexEscape) {
  // 5 * 6600 is 33000, beyond 0x7FFE (32766), so classes first met in the inbox get numbers that
  // no longer fit the short form.
  constexpr int n = 6600;  // each page numbers 5 entries
  CObList outBox, inBox, empty;
  for (int i = 0; i < n; ++i) outBox.AddTail(std::make_unique<COutMessage>());
  inBox.AddTail(std::make_unique<CInMessage>());
  // A class is written by name at its first use; only this second message refers back to
  // CInMessage and CAddress by number.
  inBox.AddTail(std::make_unique<CInMessage>());
  const std::string bytes = WriteStoreContents(&outBox, &inBox, &empty, &empty);
  // CInMessage is entry 5n+6 and CAddress (first met as its sender) 5n+9.
  const DWORD inClass = 5 * n + 6, addressClass = 5 * n + 9;
  // For CInMessage the index is 33006, or 0x80EE, which gives the bytes FF 7F EE 80 00 80.
  auto tag = [](DWORD index) {
    ArchiveWriter w;
    w.WriteWord(0x7FFF);
    w.WriteDword(0x80000000u | index);
    return w.Take();
  };
  // The bytes after each tag start the record and tie the match to the right place: version 2 and
  // the New word 1 here, version 2 and the maximum length 500 (F4 01) for the address.
  EXPECT_NE(bytes.find(tag(inClass) + Bytes("02 01 00")), std::string::npos);
  EXPECT_NE(bytes.find(tag(addressClass) + Bytes("02 F4 01")), std::string::npos);
  StoreLists read = ReadStoreContents(bytes);
  EXPECT_EQ(read.outBox->GetCount(), static_cast<size_t>(n));
  ASSERT_EQ(read.inBox->GetCount(), 2u);
  // Writing the lists again gives the same bytes only if the reader resolved the large numbers to
  // the right classes.
  EXPECT_EQ(WriteStoreContents(read.outBox.get(), read.inBox.get(), read.sentItems.get(), read.deletedItems.get()),
            bytes);
}

TEST_F(ArchiveTest, EveryByteRoundTripsThroughText) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // This is a version 0 address, which holds just text and type. FF 00 01 is the length 256 in its
  // word form, and the last 01 is the type.
  const std::string bytes = Bytes("FF FF 02 00 08 00 \"CAddress\" 00 FF 00 01") + all + Bytes("01");
  ArchiveReader r(bytes);
  auto a = r.Read<CAddress>();
  const QString text = a->GetAddress();
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text[0x80].unicode(), 0x20AC);  // euro sign
  EXPECT_EQ(text[0x81].unicode(), 0x0081);  // unassigned: its C1 code point
  EXPECT_EQ(text[0xE9].unicode(), 0x00E9);
  ArchiveWriter w;
  w.WriteString(text);
  // Unassigned bytes such as 0x81 must come back unchanged, or a load and save would alter stored
  // text.
  EXPECT_EQ(w.Bytes(), Bytes("FF 00 01") + all);
  ArchiveWriter q;
  q.WriteString(QString::fromUtf16(u"\u4E2D"));  // no Windows-1252 byte
  EXPECT_EQ(q.Bytes(), Bytes("01 \"?\""));
}

// Earlier versions of the records that are still read.
TEST_F(ArchiveTest, EarlierRecordVersions) {
  // The class header keeps 02 00 in all the cases. The version that chooses the layout is the
  // record's own first byte, which follows the name.
  const std::string address = "FF FF 02 00 08 00 \"CAddress\" ";
  const std::string inMessage = "FF FF 02 00 0A 00 \"CInMessage\" ";
  // Responses null, sender null, MsgID "M", Text "T", Number 3, SenderID "", Time 10, Options 4.
  const std::string inBody = "00 00 00 00 01 \"M\" 01 \"T\" 03 00 00 00 00 0A 00 00 00 04 00 00 00";
  struct Case {
    const char* name;
    std::optional<int32_t> defMsgLen;  // the setting before the read
    std::string bytes;
    std::function<void(ArchiveReader&)> check;
    // Reading an address also settles the default length: a missing setting or -1 is stored as
    // 500, even when a version 2 record brings its own length, while 300 and 120 stay.
    std::optional<int32_t> defMsgLenAfter;
  };
  auto addressIs = [](QString text, int32_t type, QString usage, int32_t maxLength) {
    // The inner lambda copies its values because it runs from the table after this call has
    // returned.
    return [=](ArchiveReader& r) {
      auto a = r.Read<CAddress>();
      EXPECT_EQ(a->GetAddress(), text);
      EXPECT_EQ(a->GetType(), type);
      EXPECT_EQ(a->GetUsageCode(), usage);
      EXPECT_EQ(a->GetMaxLength(), maxLength);
    };
  };
  auto inIs = [](bool isNew) {
    return [=](ArchiveReader& r) {
      auto m = r.Read<CInMessage>();
      EXPECT_EQ(m->IsNew(), isNew);
      EXPECT_EQ(m->GetMsgID(), "M");
      EXPECT_EQ(m->GetText(), "T");
      EXPECT_EQ(m->GetNumber(), 3);
      EXPECT_EQ(m->GetTime(), 10);
      EXPECT_EQ(m->GetOptions(), 4u);
      EXPECT_EQ(m->GetResponses(), nullptr);
      ASSERT_NE(m->GetSender(), nullptr);  // a missing sender reads as an empty address
      EXPECT_EQ(m->GetSender()->GetAddress(), "");
      EXPECT_EQ(r.Remaining(), 0u);
    };
  };
  // Address version 2 stores length, usage code, text and type; version 1 has no length and takes
  // the setting; version 0 has only text and type, and 7 is read the same way. An in-message has
  // New first in version 2, where any value but 0 means new, and last in version 1. Without it, in
  // version 0, the message counts as new.
  const Case cases[] = {
      {"address v2", std::nullopt, address + "02 F0 00 00 00 02 \"U1\" 03 \"123\" 02", addressIs("123", 2, "U1", 240), 500},
      {"address v1", 300, address + "01 02 \"U1\" 03 \"123\" 01", addressIs("123", 1, "U1", 300), 300},
      {"address v0, no setting", std::nullopt, address + "00 03 \"123\" 03", addressIs("123", 3, "", 500), 500},
      {"address v0, setting -1", -1, address + "00 03 \"123\" 01", addressIs("123", 1, "", 500), 500},
      {"address v7", 120, address + "07 03 \"123\" 01", addressIs("123", 1, "", 120), 120},
      {"in-message v2, New 0", 500, inMessage + "02 00 00 " + inBody, inIs(false), 500},
      {"in-message v2, New 5", 500, inMessage + "02 05 00 " + inBody, inIs(true), 500},
      {"in-message v1, New after Options", 500, inMessage + "01 " + inBody + " 00 00", inIs(false), 500},
      {"in-message v0, no New", 500, inMessage + "00 " + inBody, inIs(true), 500},
      {"out-message any version, null lists", 500,
       "FF FF 02 00 0B 00 \"COutMessage\" 09 01 \"X\" 05 00 00 00 00 00 02 01 \"T\" 00 00 00 00 07 00 00 00 00 00 "
       "01 00 00 00",
       [](ArchiveReader& r) {
         auto m = r.Read<COutMessage>();
         EXPECT_EQ(m->GetMsgID(), "X");
         EXPECT_EQ(m->GetType(), 2);
         EXPECT_EQ(m->GetNumber(), 7);
         EXPECT_EQ(m->GetOptions(), 1u);
         EXPECT_EQ(m->GetRecipients(), nullptr);
         EXPECT_EQ(m->GetEvents(), nullptr);
         EXPECT_EQ(m->GetOverallStatus(), 0);
         COutMessage copy(*m);
         ASSERT_NE(copy.GetRecipients(), nullptr);  // a copy has empty lists
         EXPECT_TRUE(copy.GetRecipients()->IsEmpty());
       },
       500},
      {"event any version, null recipient", 500,
       "FF FF 02 00 07 00 \"CEvent1\" 05 03 00 00 00 10 00 00 00",
       [](ArchiveReader& r) {
         auto e = r.Read<CEvent1>();
         EXPECT_EQ(e->GetType(), 3);
         ASSERT_NE(e->GetRecipient(), nullptr);
         EXPECT_EQ(e->GetRecipient()->GetAddress(), "");
         EXPECT_EQ(e->GetTime(), 16);
       },
       500},
      {"person any version, null addresses", 500, "FF FF 02 00 07 00 \"CPerson\" 03 01 00 00 00 01 \"L\" 00 00",
       [](ArchiveReader& r) {
         auto p = r.Read<CPerson>();
         EXPECT_EQ(p->GetKind(), 1);
         EXPECT_EQ(p->GetName(), "L");
         EXPECT_EQ(p->GetAddresses(), nullptr);
       },
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting is put in place before the read, since the address versions without a length
    // take theirs from it.
    profile.Remove(kSectionAddressBook, kEntryDefMsgLen);
    if (c.defMsgLen) profile.WriteInt(kSectionAddressBook, kEntryDefMsgLen, *c.defMsgLen);
    const std::string bytes = Bytes(c.bytes);
    ArchiveReader r(bytes);
    c.check(r);
    EXPECT_EQ(profile.Int(kSectionAddressBook, kEntryDefMsgLen), c.defMsgLenAfter);
  }
}

// A null element holds nothing: the list is read without it, and the numbering is not disturbed.
TEST_F(ArchiveTest, NullListElementsAreDropped) {
  // The first list announces three elements: a null tag, one COutMessage and another null. 01 80
  // is the class bit 0x8000 with entry 1, CObList, and opens the other three lists, whose counts
  // are 0.
  const std::string bytes = Bytes(
      "FF FF 00 00 07 00 \"CObList\" 03 00 00 00"
      "  FF FF 02 00 0B 00 \"COutMessage\" 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "  00 00"
      "01 80 00 00 01 80 00 00 01 80 00 00 00 00 00 00");
  StoreLists s = ReadStoreContents(bytes);
  EXPECT_EQ(s.outBox->GetCount(), 1u);
  EXPECT_TRUE(s.inBox->IsEmpty());
}

TEST_F(ArchiveTest, TimesAreSigned32Bit) {
  ArchiveWriter w;
  w.WriteTime(-5);
  // 0x80000000 is one more than the largest signed 32-bit value. Its low 32 bits are kept and read
  // back with their sign, which gives -2147483648.
  w.WriteTime(0x80000000LL);  // past 2038 the format wraps
  ArchiveReader r(w.Bytes());
  EXPECT_EQ(r.ReadTime(), -5);
  EXPECT_EQ(r.ReadTime(), -2147483648LL);
}

}  // namespace
