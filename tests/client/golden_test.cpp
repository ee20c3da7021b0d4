// The archive bytes of stores and address books, derived by hand from the layouts, against our writer
// and reader, and the compound file checked by an independent reader.
#include <cstdlib>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/archive.h"
#include "data/compoundfile.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"
#include "golden.h"
#include "gsfwriter.h"
#include "testutil.h"

namespace {

// The defaults are those of the plain addresses in the golden bytes: 500 is written as F4 01 00
// 00, and the type is the last byte of the record.
std::unique_ptr<CAddress> Addr(const QString& text, int32_t type, int32_t maxLength = 500, const QString& usage = {}) {
  auto a = std::make_unique<CAddress>();
  a->SetAddress(text);
  a->SetType(type);
  a->SetMaxLength(maxLength);
  a->SetUsageCode(usage);
  return a;
}

std::unique_ptr<CEvent1> Event(int32_t type, const QString& reply, int64_t time) {
  auto e = std::make_unique<CEvent1>();
  e->SetType(type);
  e->SetReply(reply);
  // The event owns its recipient, so the fields are copied in from a temporary that is gone at the
  // end of the line.
  e->GetRecipient()->CopyFrom(*Addr("a@b.c", 3));
  e->SetTime(time);
  return e;
}

// Builds through the setters the store that kFullStore spells out in bytes. The order of pages,
// recipients and events matters, because the archive numbers classes and objects as they first
// appear. A change here needs the matching change in golden.h, there also in the later
// back-references.
StoreLists FullStore() {
  StoreLists s;
  s.outBox = std::make_unique<CObList>();
  auto a = std::make_unique<COutMessage>();
  // 1600000000 is 5F5E1000 hex, stored low byte first as 00 10 5E 5F.
  a->SetTime(1600000000);
  a->SetText("Hi");
  a->GetRecipients()->AddTail(Addr("1234567", 1));
  s.outBox->AddTail(std::move(a));

  s.inBox = std::make_unique<CObList>();
  auto b = std::make_unique<CInMessage>();
  b->GetResponses()->Add("Yes");
  b->GetResponses()->Add("No");
  b->GetSender()->CopyFrom(*Addr("7654321", 1));
  b->SetMsgID("M1");
  b->SetText("Call me");
  b->SetNumber(7);
  b->SetSenderID("Bob");
  b->SetTime(1600000100);
  b->SetOptions(2);
  s.inBox->AddTail(std::move(b));

  s.sentItems = std::make_unique<CObList>();
  auto c = std::make_unique<COutMessage>();
  c->SetMsgID("S9");
  c->SetTime(1600000200);
  c->SetText("Done");
  // The one address with a maximum length other than 500 and with a usage code, so that both
  // fields are seen to be written: 240 becomes F0 00 00 00.
  c->GetRecipients()->AddTail(Addr("a@b.c", 3, 240, "U1"));
  c->GetReplyTo()->AddTail(Addr("555", 2));
  c->SetNumber(42);
  c->GetEvents()->AddTail(Event(1, "", 1600000300));
  c->GetEvents()->AddTail(Event(4, "OK", 1600000400));
  s.sentItems->AddTail(std::move(c));

  s.deletedItems = std::make_unique<CObList>();
  auto d = std::make_unique<CInMessage>();
  // Gives 00 where the InBox page has 01 in the second byte after its class tag.
  d->SetNew(false);
  d->GetSender()->CopyFrom(*Addr("111", 1));
  d->SetText("Old");
  d->SetTime(0);
  s.deletedItems->AddTail(std::move(d));
  return s;
}

// The argument order is the order in the file: OutBox, InBox, Sent Items, Deleted Items.
std::string Write(const StoreLists& s) {
  return WriteStoreContents(s.outBox.get(), s.inBox.get(), s.sentItems.get(), s.deletedItems.get());
}

class GoldenTest : public ClientTest {};

// Compares as hex text, so that a failure shows the bytes that differ.
TEST_F(GoldenTest, WriterGivesTheLayoutBytes) {
  CObList empty[4];
  EXPECT_EQ(Hex(WriteStoreContents(&empty[0], &empty[1], &empty[2], &empty[3])), Hex(kEmptyStore));
  // Checks the golden bytes themselves: 15 for the first list with its class name and count, 3
  // times 4 for the other lists, and 4 for the item count.
  EXPECT_EQ(kEmptyStore.size(), 31u);
  EXPECT_EQ(Hex(Write(FullStore())), Hex(kFullStore));

  CAddressBook book;
  auto ann = std::make_unique<CPerson>();
  ann->SetName("Ann");
  ann->GetAddresses()->AddTail(Addr("12345", 1));
  auto team = std::make_unique<CPerson>();
  team->SetName("Team");
  team->SetKind(CPerson::kList);
  team->GetAddresses()->AddTail(Addr("12345", 1));
  // The book is handed plain pointers while ann and team stay owned here. They go in by name, the
  // order of the expected bytes.
  book.AddEntry(ann.get(), FALSE);
  book.AddEntry(team.get(), FALSE);
  EXPECT_EQ(Hex(CAddressBook::WriteEntries(*book.GetEntries())), Hex(kTwoEntryBook));
}

// Writing the records again shows that nothing was lost, but not that a value reached the right
// field; the getters below check that.
TEST_F(GoldenTest, ReadBackGivesEqualRecords) {
  StoreLists s = ReadStoreContents(kFullStore);
  EXPECT_EQ(Hex(Write(s)), Hex(kFullStore));  // every field survives

  auto* c = s.sentItems->At<COutMessage>(0);
  // Stops the test here, since the lines below use the pointer.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetMsgID(), "S9");
  EXPECT_EQ(c->GetNumber(), 42);
  EXPECT_EQ(c->GetRecipients()->At<CAddress>(0)->GetUsageCode(), "U1");
  EXPECT_EQ(c->GetRecipients()->At<CAddress>(0)->GetMaxLength(), 240);
  EXPECT_EQ(c->GetReplyTo()->At<CAddress>(0)->GetType(), 2);
  ASSERT_EQ(c->GetEvents()->GetCount(), 2u);
  EXPECT_EQ(c->GetEvents()->At<CEvent1>(1)->GetReply(), "OK");
  // The page has events of type 1 and 4, and its overall status comes out as 4.
  EXPECT_EQ(c->GetOverallStatus(), 4);
  auto* b = s.inBox->At<CInMessage>(0);
  EXPECT_TRUE(b->IsNew());
  EXPECT_EQ(b->GetResponses()->Strings(), QStringList({"Yes", "No"}));
  EXPECT_EQ(b->GetSender()->GetAddress(), "7654321");
  auto* d = s.deletedItems->At<CInMessage>(0);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsNew());

  auto entries = CAddressBook::ReadEntries(kTwoEntryBook);
  ASSERT_EQ(entries->GetCount(), 2u);
  EXPECT_EQ(entries->At<CPerson>(1)->GetName(), "Team");
  EXPECT_EQ(entries->At<CPerson>(1)->GetKind(), CPerson::kList);
  EXPECT_EQ(Hex(CAddressBook::WriteEntries(*entries)), Hex(kTwoEntryBook));
}

// Saves a store and checks the result three ways: through our own stream reader, through a
// separate program, and by opening it in a fresh document.
TEST_F(GoldenTest, StoreFileRoundTripAndIndependentReader) {
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  StoreLists full = ReadStoreContents(kFullStore);
  // RemoveAt hands over ownership, so each page moves from one list to the other and is never
  // owned by both.
  doc.GetOutBox()->AddTail(full.outBox->RemoveAt(full.outBox->begin()));
  doc.GetInBox()->AddTail(full.inBox->RemoveAt(full.inBox->begin()));
  doc.GetSentItems()->AddTail(full.sentItems->RemoveAt(full.sentItems->begin()));
  doc.GetDeletedItems()->AddTail(full.deletedItems->RemoveAt(full.deletedItems->begin()));
  const QString path = Path("full.pag");
  ASSERT_TRUE(doc.DoSave(path));

  QString error;
  auto contents = compoundfile::ReadContents(path, error);
  ASSERT_TRUE(contents) << error.toStdString();
  EXPECT_EQ(Hex(*contents), Hex(kFullStore));

  CTolvarDoc empty;
  ASSERT_TRUE(empty.OnNewDocument());
  ASSERT_TRUE(empty.DoSave(Path("empty.pag")));

  // python3-olefile, a reader written apart from ours, finds "Contents" with the same bytes.
  for (const auto& [file, expected] : {std::pair{QString("full.pag"), kFullStore}, {QString("empty.pag"), kEmptyStore}}) {
    const QString out = Path(file + ".olefile");
    // Runs the reader through the shell with the paths in single quotes, so blanks in them do no
    // harm, and sends the stream's bytes to a file for comparison.
    const std::string cmd = "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                            "sys.stdout.buffer.write(o.openstream('Contents').read())\" '" +
                            Path(file).toStdString() + "' > '" + out.toStdString() + "'";
    // Not zero also when python3 or its olefile module is not installed, so the test needs both.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(Hex(ReadAll(out)), Hex(expected)) << file.toStdString();
  }

  CTolvarDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(path));
  EXPECT_EQ(Hex(WriteStoreContents(reopened.GetOutBox(), reopened.GetInBox(), reopened.GetSentItems(),
                                   reopened.GetDeletedItems())),
            Hex(kFullStore));
}

// A file written by another writer, with other streams beside it and "Contents" past the small-stream size.
TEST_F(GoldenTest, ForeignCompoundFileIsRead) {
  CObList outBox, empty;
  for (int i = 0; i < 200; ++i) outBox.AddTail(std::make_unique<COutMessage>());
  const std::string contents = WriteStoreContents(&outBox, &empty, &empty, &empty);
  // Streams under 4096 bytes are kept in the small-stream area. This makes sure that the 200 pages
  // take the stream past that limit, into ordinary sectors.
  ASSERT_GT(contents.size(), 4096u);
  const QString path = Path("foreign.pag");
  // "Contents" is neither the first nor the last stream, so it has to be found by name. The two
  // beside it are small enough for the small-stream area.
  WriteCompoundFile(path, {{"\x01CompObj", std::string(80, 'c')}, {"Contents", contents}, {"Other", "x"}});
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path)) << doc.GetLastError().toStdString();
  EXPECT_EQ(doc.GetOutBox()->GetCount(), 200u);
  QString error;
  EXPECT_EQ(compoundfile::ReadContents(path, error), contents);
}

}  // namespace
