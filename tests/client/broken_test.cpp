// Damaged and hostile files: each fails with a clear error, frees what it built, and changes nothing held.
#include "data/addressbook.h"
#include "data/archive.h"
#include "golden.h"
#include "gsfwriter.h"
#include "data/messagestore.h"

namespace {

class BrokenTest : public ClientTest {};

// A new-class tag FF FF, schema 0, name length 7 and the name. It stops before the element count,
// so that each case adds its own.
const std::string kList = "FF FF 00 00 07 00 \"CObList\" ";
// The same form with schema 2 and name length 0B, which is 11.
const std::string kOutMsg = "FF FF 02 00 0B 00 \"COutMessage\" ";
// In 01 80 the high bit marks a class and 1 is its index, here CObList; the 00 00 after it is the
// count. The last four bytes are the item count.
const std::string kTail = " 01 80 00 00 01 80 00 00 01 80 00 00 00 00 00 00";  // three empty lists, no items

// Each case must throw ArchiveError with the cause that fits its damage, not just any error, and
// the message must say at which offset.
TEST_F(BrokenTest, StoreArchivesFailCleanly) {
  struct Case {
    const char* name;
    // Hex pairs with quoted text between them, turned into raw bytes by Bytes() in the loop.
    std::string bytes;
    ArchiveError::Cause cause;
  };
  // Classes and objects share one numbering: after kList, class CObList is 1 and the OutBox is 2.
  // So 02 80 asks for a class but finds a list, 02 00 refers to the OutBox again, and 63 80 asks
  // for class 99. FF 7F announces a four-byte tag, so FF 7F 00 01 00 80 asks for class 256. Where
  // kTail follows, the rest of the store is present, so the error must come from the damage and
  // not from running out of data.
  const Case cases[] = {
      {"empty", "", ArchiveError::endOfFile},
      {"unknown class", "FF FF 00 00 04 00 \"CFoo\"", ArchiveError::badClass},
      {"class names differ in case", "FF FF 00 00 07 00 \"CObLIST\" 00 00" + kTail, ArchiveError::badClass},
      {"wrong schema of a list", "FF FF 01 00 07 00 \"CObList\" 00 00" + kTail, ArchiveError::badSchema},
      {"wrong schema of a record", kList + "01 00 FF FF 03 00 0B 00 \"COutMessage\"", ArchiveError::badSchema},
      {"class name of 64 bytes", "FF FF 00 00 40 00 " + std::string(64, 'A'), ArchiveError::badClass},
      {"record where a list belongs", "FF FF 02 00 08 00 \"CAddress\" 00 00 01" + kTail, ArchiveError::badClass},
      {"person in the OutBox", kList + "01 00 FF FF 02 00 07 00 \"CPerson\" 00 00 00 00 00 00 00 00" + kTail,
       ArchiveError::badClass},
      {"out-message in the InBox",
       kList + "00 00 01 80 01 00 " + kOutMsg + "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       ArchiveError::badClass},
      {"event as a recipient",
       kList + "01 00 " + kOutMsg + "00 00 00 00 00 00 00 00 01 00 01 80 01 00 FF FF 02 00 07 00 \"CEvent1\"",
       ArchiveError::badClass},
      {"list as a responses array", kList + "01 00 " + kOutMsg + "00 00 00 00 00 00 01 80 00 00", ArchiveError::badClass},
      {"list inside a list", kList + "01 00 01 80 00 00" + kTail, ArchiveError::badClass},
      {"class tag names an object", kList + "00 00 02 80 00 00" + kTail, ArchiveError::badIndex},
      {"class index beyond the table", kList + "00 00 63 80 00 00" + kTail, ArchiveError::badIndex},
      {"big class index beyond the table", kList + "00 00 FF 7F 00 01 00 80" + kTail, ArchiveError::badIndex},
      {"list holding itself", kList + "01 00 02 00" + kTail, ArchiveError::badIndex},
      {"one list in two places", kList + "00 00 02 00" + kTail, ArchiveError::badIndex},
      {"big back-reference", kList + "00 00 FF 7F 02 00 00 00" + kTail, ArchiveError::badIndex},
      {"huge count", kList + "FF FF FF FF FF FF" + kTail, ArchiveError::badLength},
      {"count above the data", kList + "10 00 01 80 00 00", ArchiveError::badLength},
      {"huge string", kList + "01 00 " + kOutMsg + "00 FF FF FF FF FF FF 7F", ArchiveError::badLength},
      {"wide string marker", kList + "01 00 " + kOutMsg + "00 FF FE FF 02 41 00 42 00", ArchiveError::badLength},
      {"embedded items", kList + "00 00 01 80 00 00 01 80 00 00 01 80 00 00 01 00 00 00", ArchiveError::badClass},
      {"no item count", kList + "00 00 01 80 00 00 01 80 00 00 01 80 00 00", ArchiveError::endOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadStoreContents(Bytes(c.bytes));
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test too.
      ADD_FAILURE() << "read succeeded";
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.cause(), c.cause) << e.what();
      EXPECT_NE(std::string(e.what()).find(" at offset "), std::string::npos) << e.what();
    }
  }
}

// Tries each proper prefix, from no bytes to one byte short. The full length is left out because
// it reads well. A reader that took a missing item count for zero would pass the shortest cuts at
// the end and be caught here.
TEST_F(BrokenTest, EveryTruncationOfAStoreFails) {
  for (size_t n = 0; n < kFullStore.size(); ++n)
    EXPECT_THROW(ReadStoreContents(std::string_view(kFullStore).substr(0, n)), ArchiveError) << n;
}

TEST_F(BrokenTest, AddressBookArchivesFailCleanly) {
  const std::string kPerson = "FF FF 02 00 07 00 \"CPerson\" ";
  // In the last case the first entry is object 4, after class CObList 1, the list 2 and class
  // CPerson 3, so 04 00 puts the same entry into the list twice. In the third case 02 00 is the
  // list of entries itself.
  const std::string cases[] = {
      kList + "01 00 FF FF 02 00 0B 00 \"COutMessage\"",                            // not an entry
      kList + "01 00 " + kPerson + "00 00 00 00 00 00 01 80 01 00 " + kPerson,    // entry as an address
      kList + "01 00 " + kPerson + "00 00 00 00 00 00 02 00",                      // its own list as addresses
      kPerson + "00 00 00 00 00 00 00 00",                                          // an entry, not a list
      kList + "02 00 " + kPerson + "00 00 00 00 00 00 00 00 04 00",                // second entry a back-reference
  };
  for (const std::string& c : cases) EXPECT_THROW(CAddressBook::ReadEntries(Bytes(c)), ArchiveError) << c;
  for (size_t n = 0; n < kTwoEntryBook.size(); ++n)
    EXPECT_THROW(CAddressBook::ReadEntries(std::string_view(kTwoEntryBook).substr(0, n)), ArchiveError) << n;
}

// Opens a good store, then tries bad files on the same document. After each failure the path, the
// lists and the modified flag must be those of the good store.
TEST_F(BrokenTest, BadStoreFilesLeaveTheOpenStoreAsItWas) {
  CTolvarDoc doc;
  const QString good = Path("good.pag");
  WriteCompoundFile(good, {{"Contents", kFullStore}});
  ASSERT_TRUE(doc.OnOpenDocument(good));
  // Opening leaves the flag clear, so it is set by hand; a failed open that cleared it would
  // otherwise go unseen.
  doc.SetModifiedFlag(true);
  // Kept to compare addresses: a list replaced by an equal one would still have one page.
  CObList* outBox = doc.GetOutBox();

  struct Case {
    const char* name;
    // Puts the bad file at the given path, or nothing at all for the missing one.
    std::function<void(const QString&)> make;
    const char* error;  // part of the reported error
  };
  // Two of these bytes read as the tag 7878 hex. Its high bit is clear, so it refers to object
  // 30840, which does not exist. At 5000 bytes the stream is also past the 4096-byte limit for
  // small streams.
  std::string big(5000, 'x');
  const Case cases[] = {
      {"missing", [](const QString&) {}, "not a readable file"},
      {"a folder", [](const QString& p) { QDir().mkpath(p); }, "not a readable file"},
      {"empty", [](const QString& p) { WriteAll(p, ""); }, "not a compound file"},
      {"plain archive", [](const QString& p) { WriteAll(p, kFullStore); }, "not a compound file"},
      {"truncated compound file",
       [](const QString& p) {
         WriteCompoundFile(p, {{"Contents", kFullStore}});
         // Keeps the 512-byte header and 188 bytes after it, so the file still begins as a
         // compound file but its sectors are cut off.
         WriteAll(p, ReadAll(p).substr(0, 700));
       },
       ""},
      {"no Contents stream", [](const QString& p) { WriteCompoundFile(p, {{"Other", kFullStore}}); },
       "no stream \"Contents\""},
      {"damaged Contents", [&](const QString& p) { WriteCompoundFile(p, {{"Contents", kFullStore.substr(0, 100)}}); },
       "unexpected end of data"},
      {"long garbage Contents", [&](const QString& p) { WriteCompoundFile(p, {{"Contents", big}}); },
       "reference to an unknown entry"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name for each case, so no file of an earlier case is found, and the missing one is
    // really absent.
    const QString path = Path(QString("bad%1.pag").arg(i++));
    c.make(path);
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_NE(doc.GetLastError().indexOf(QString::fromUtf8(c.error)), -1) << doc.GetLastError().toStdString();
    EXPECT_TRUE(boxes.empty());  // the store shows nothing itself
    EXPECT_EQ(doc.GetPathName(), good);
    EXPECT_EQ(doc.GetOutBox(), outBox);
    EXPECT_EQ(doc.GetOutBox()->GetCount(), 1u);
    EXPECT_TRUE(doc.IsModified());
  }
}

}  // namespace
