// Records on the clipboard and in drops: copy's two forms, paste into the OutBox, the drop rules, and data from
// other programs that must change nothing.
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include "data/messagestore.h"
#include "data/transfer.h"
#include "records.h"

namespace {

// Two records as the "OutMessage" format holds them: the count, then each record as an archived object, the
// numbering of classes and objects starting afresh. COutMessage 1, first page 2, CStringArray 3, CObList 5,
// CAddress 7, second page 11, CEvent1 16.
const std::string kTwoPages = Bytes(
    "02 00"
    "  FF FF 02 00 0B 00 \"COutMessage\" 00 00 00 10 5E 5F"
    "    FF FF 00 00 0C 00 \"CStringArray\" 00 00  01  02 \"t1\""
    "    FF FF 00 00 07 00 \"CObList\" 01 00  FF FF 02 00 08 00 \"CAddress\" 02 F4 01 00 00 00 07 \"1234567\" 01"
    "    05 80 00 00  07 00 00 00  05 80 00 00  12 00 00 00"
    "  01 80 00 00 00 10 5E 5F  03 80 00 00  01  02 \"t2\"  05 80 00 00  05 80 00 00  08 00 00 00"
    "    05 80 01 00  FF FF 02 00 07 00 \"CEvent1\" 00 02 02 \"OK\"  07 80 02 F4 01 00 00 00 03 \"555\" 01"
    "      78 10 5E 5F"
    "    12 00 00 00");

// A received page as the "InMessage" format holds it: new, no responses, no sender, no message ID.
const std::string kOneInPage = Bytes(
    "01 00  FF FF 02 00 0A 00 \"CInMessage\" 02 01 00  00 00  00 00  00  02 \"in\"  00 00 00 00  00  00 10 5E 5F"
    "  00 00 00 00");

// Records the views' updates, and whether another thread found a list's lock taken while the list was read.
class TestDoc : public CTolvarDoc {
 public:
  // Keeps the sender only and does not call the base class. Tests compare the list with a null
  // sender for a paste and &tree for a drop.
  void UpdateAllViews(void* sender, int64_t) override { updates.push_back(sender); }
  // These three getters look at the list's lock on each read while probe is set; the getter for
  // Sent Items is not overridden.
  CObList* GetOutBox() override { return Probe(OutBoxLock(), CTolvarDoc::GetOutBox()); }
  CObList* GetInBox() override { return Probe(InBoxLock(), CTolvarDoc::GetInBox()); }
  CObList* GetDeletedItems() override { return Probe(DeletedItemsLock(), CTolvarDoc::GetDeletedItems()); }

  std::vector<void*> updates;
  bool probe = false;
  // One entry for each probed read, true when the lock was held. Fill does not clear it, so a test
  // that loops has to do so itself.
  std::vector<bool> lockedWhenRead;

 private:
  // The lock is recursive, so try_lock on the thread that holds it would succeed and show nothing;
  // a second thread has to ask. It is joined before the list is returned, so the result is in
  // place and the captured references stay valid.
  CObList* Probe(std::recursive_mutex& lock, CObList* list) {
    if (probe)
      std::thread([&] {
        const bool free = lock.try_lock();
        // The probe must give back a lock it took, or the code under test would block on it later.
        if (free) lock.unlock();
        lockedWhenRead.push_back(!free);
      }).join();
    return list;
  }
};

// The prefix tells the two kinds apart, so a sent message with text t1 gives "out:t1". A null list
// gives an empty result, and objects of other classes are left out.
std::vector<std::string> Texts(const CObList* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const auto& ob : *list) {
    if (auto* m = dynamic_cast<const COutMessage*>(ob.get())) out.push_back("out:" + m->GetText().toStdString());
    if (auto* m = dynamic_cast<const CInMessage*>(ob.get())) out.push_back("in:" + m->GetText().toStdString());
  }
  return out;
}

// The bytes are copied with their size, because the archives contain zero bytes that would end a C
// string.
std::unique_ptr<QMimeData> Mime(std::initializer_list<std::pair<QString, std::string>> formats) {
  auto data = std::make_unique<QMimeData>();
  for (const auto& [format, bytes] : formats)
    data->setData(format, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return data;
}

// Each test starts from the store that Fill builds. before is its saved form, and s1 and s2 point
// at the two pages in Sent Items, which the list owns.
class TransferTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Fill();
  }

  // One page in each list but Sent Items, which holds two; not modified, no views updated.
  void Fill() {
    // Starting from new lists lets Fill run again inside a test. It also ends the old records, so
    // s1 and s2 are set anew below.
    doc.FreeLists();
    doc.CreateLists();
    doc.GetOutBox()->AddTail(OutMessage("o1"));
    doc.GetInBox()->AddTail(InMessage("i1"));
    auto first = OutMessage("t1");
    // The recipient, the number 8 of the second page and its event have to agree with kTwoPages,
    // which the copy test compares byte for byte.
    first->GetRecipients()->AddTail(std::make_unique<CAddress>(1, QStringLiteral("1234567")));
    s1 = static_cast<COutMessage*>(doc.GetSentItems()->AddTail(std::move(first)));
    auto second = OutMessage("t2", 8);
    AddEvent(*second, 2, QStringLiteral("555"), QStringLiteral("OK"));
    s2 = static_cast<COutMessage*>(doc.GetSentItems()->AddTail(std::move(second)));
    doc.GetDeletedItems()->AddTail(OutMessage("d1"));
    // Done after the lists are filled, so that a set flag or a recorded update comes from the
    // test's own transfer.
    doc.SetModifiedFlag(false);
    doc.updates.clear();
    before = Store();
  }

  // The whole store as it would be saved: a refused transfer leaves it byte for byte.
  std::string Store() {
    // Reads the lists through the probing getters without taking their locks, so probe must be off
    // or false entries would be recorded.
    return WriteStoreContents(doc.GetOutBox(), doc.GetInBox(), doc.GetSentItems(), doc.GetDeletedItems());
  }
  // The flag is checked too, since a refused transfer that marked the document modified would
  // leave the bytes equal.
  void ExpectUnchanged() {
    EXPECT_EQ(Store(), before);
    EXPECT_FALSE(doc.IsModified());
  }

  TestDoc doc;
  COutMessage* s1 = nullptr;
  COutMessage* s2 = nullptr;
  std::string before;
  int tree = 0;  // stands for the folder tree, the sender of a drop's update
};

TEST_F(TransferTest, CopyPutsRecordsAndTheirTextOnTheClipboard) {
  // Shows that a line feed inside a message becomes CR LF in the plain text: "a\nb" is copied as
  // "a\r\nb\r\n".
  auto lf = OutMessage("a\nb");
  const struct {
    Folder view;
    std::vector<const COutMessage*> records;
    // The plain text depends on the view: the OutBox and Deleted Items end each message with CR
    // LF, while Sent Items puts it only between messages, giving "t1\r\nt2".
    std::string text;
  } cases[] = {
      {Folder::OutBox, {s1, s2}, "t1\r\nt2\r\n"},
      {Folder::DeletedItems, {s1, s2}, "t1\r\nt2\r\n"},
      {Folder::SentItems, {s1, s2}, "t1\r\nt2"},
      {Folder::OutBox, {lf.get()}, "a\r\nb\r\n"},
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto data = CopyData(c.view, c.records);
    ASSERT_TRUE(data);
    // The clipboard takes ownership of the data, hence the release.
    clipboard->setMimeData(data.release());
    const QMimeData* on = clipboard->mimeData();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->text().toStdString(), c.text);
    // The cases with two records all hold s1 and s2, so their record bytes must equal kTwoPages
    // whichever view they are copied from.
    if (c.records.size() == 2) {
      EXPECT_EQ(Hex(on->data(kOutMessageFormat).toStdString()), Hex(kTwoPages));
    }
  }
  EXPECT_FALSE(CopyData(Folder::OutBox, {})) << "nothing to copy leaves the clipboard alone";
}

TEST_F(TransferTest, CopyIsEnabledBySelectionAndInDeletedItemsNotForReceivedMessages) {
  auto in = InMessage("x");
  const struct {
    Folder view;
    // Base class pointers, because a selection in Deleted Items can mix both kinds; one received
    // message among them is enough to disable copying.
    std::vector<const CObject*> selected;
    bool enabled;
  } cases[] = {
      {Folder::OutBox, {}, false},          {Folder::OutBox, {s1}, true},
      {Folder::SentItems, {}, false},       {Folder::SentItems, {s1, s2}, true},
      {Folder::DeletedItems, {s1}, true},   {Folder::DeletedItems, {s1, in.get()}, false},
      {Folder::InBox, {in.get()}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CopyEnabled(c.view, c.selected), c.enabled) << static_cast<int>(c.view) << " " << c.selected.size();
}

TEST_F(TransferTest, PastedRecordsComeFirstInTheOutBoxAsNewCopies) {
  QGuiApplication::clipboard()->setMimeData(CopyData(Folder::SentItems, {s1, s2}).release());
  const QMimeData* on = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(PasteEnabled(on, false));
  // Switched on around the paste alone, since the checks below read the lists without a lock.
  doc.probe = true;
  const TransferResult r = PasteRecords(doc, *on, false);
  doc.probe = false;
  // Expects exactly one read of the OutBox, made while its lock was held.
  EXPECT_EQ(doc.lockedWhenRead, std::vector<bool>{true}) << "the OutBox is changed under its lock";
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.added, 2u);
  EXPECT_TRUE(r.error.isEmpty());
  // The pasted pages end up in reverse: t1 and t2 from the data stand as t2, t1 above the old o1,
  // as when each record is put at the head in turn.
  EXPECT_EQ(Texts(doc.GetOutBox()), (std::vector<std::string>{"out:t2", "out:t1", "out:o1"}));
  EXPECT_EQ(Texts(doc.GetSentItems()), (std::vector<std::string>{"out:t1", "out:t2"}));
  auto* pasted = doc.GetOutBox()->At<COutMessage>(0);
  // A different object with equal bytes shows a full copy; the check on Sent Items below shows
  // that the source record stayed in its place.
  EXPECT_NE(pasted, s2);
  EXPECT_EQ(WriteRecordList({pasted}), WriteRecordList({s2})) << "events, recipients and time come along";
  EXPECT_EQ(doc.GetSentItems()->At<COutMessage>(1), s2);
  EXPECT_TRUE(doc.IsModified());
  // One update with a null sender, so no view is named as the source of the change.
  EXPECT_EQ(doc.updates, std::vector<void*>{nullptr});
}

TEST_F(TransferTest, PasteTakesOutMessageDataOnlyAndNeverWhileTheEngineRuns) {
  auto text = std::make_unique<QMimeData>();
  text->setText("t1\r\n");
  auto in = Mime({{kInMessageFormat, kOneInPage}});
  auto out = Mime({{kOutMessageFormat, kTwoPages}});
  const struct {
    const char* name;
    const QMimeData* data;
    bool busy;
    bool enabled;
  } cases[] = {
      {"nothing", nullptr, false, false},
      {"plain text only", text.get(), false, false},
      {"InMessage only", in.get(), false, false},
      {"OutMessage", out.get(), false, true},
      {"OutMessage while the engine runs", out.get(), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PasteEnabled(c.data, c.busy), c.enabled);
    // Null data cannot be passed by reference, and an enabled paste would change the store that
    // the later cases compare with.
    if (!c.data || c.enabled) continue;
    // Called although PasteEnabled said no: PasteRecords has to refuse by itself, without updating
    // the views.
    const TransferResult r = PasteRecords(doc, *c.data, c.busy);
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(doc.updates.empty());
    ExpectUnchanged();
  }
}

TEST_F(TransferTest, DropRulesDecideEffectAndTargetList) {
  // Kept as bytes, so it stays valid when Fill replaces s1 for each case.
  const std::string oneOut = WriteRecordList({s1});
  enum Offer { kOut, kIn, kBoth, kText };
  // Deleted Items move even with Ctrl held, while the OutBox and InBox copy with Ctrl and move
  // without it. Where both formats are offered, Deleted Items and the OutBox take the OutMessage
  // data alone, so one record is added. Sent Items and Folder::None refuse what they are offered.
  const struct {
    Folder target;
    Offer offer;
    bool ctrl;
    Qt::DropAction effect;
    // An empty head marks a case that must be refused.
    std::vector<std::string> head;  // the target list's head after the drop
  } cases[] = {
      {Folder::DeletedItems, kOut, false, Qt::MoveAction, {"out:t1", "out:d1"}},
      {Folder::DeletedItems, kIn, true, Qt::MoveAction, {"in:in", "out:d1"}},
      {Folder::DeletedItems, kBoth, false, Qt::MoveAction, {"out:t1", "out:d1"}},
      {Folder::DeletedItems, kText, false, Qt::IgnoreAction, {}},
      {Folder::OutBox, kOut, false, Qt::MoveAction, {"out:t1", "out:o1"}},
      {Folder::OutBox, kOut, true, Qt::CopyAction, {"out:t1", "out:o1"}},
      {Folder::OutBox, kBoth, true, Qt::CopyAction, {"out:t1", "out:o1"}},
      {Folder::OutBox, kIn, false, Qt::IgnoreAction, {}},
      {Folder::InBox, kIn, false, Qt::MoveAction, {"in:in", "in:i1"}},
      {Folder::InBox, kIn, true, Qt::CopyAction, {"in:in", "in:i1"}},
      {Folder::InBox, kOut, true, Qt::IgnoreAction, {}},
      {Folder::SentItems, kOut, false, Qt::IgnoreAction, {}},
      {Folder::SentItems, kBoth, true, Qt::IgnoreAction, {}},
      {Folder::None, kBoth, false, Qt::IgnoreAction, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.target)) + " offer " + std::to_string(c.offer) +
                 (c.ctrl ? " ctrl" : ""));
    // Each case needs the original lists and an empty update record, because an accepted drop
    // changes both.
    Fill();
    auto data = std::make_unique<QMimeData>();
    // Text is offered in each case, so kText means that neither record format is present.
    data->setText("text");
    if (c.offer == kOut || c.offer == kBoth) data->setData(kOutMessageFormat, QByteArray::fromStdString(oneOut));
    if (c.offer == kIn || c.offer == kBoth) data->setData(kInMessageFormat, QByteArray::fromStdString(kOneInPage));
    const Qt::KeyboardModifiers keys = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
    const Qt::DropAction effect = DragEffect(c.target, *move.mimeData(), move.modifiers(), false);
    EXPECT_EQ(effect, c.effect);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
    // A refused effect is replaced by a move, so that DropRecords must turn the data down for its
    // target and formats and not just for an ignored action.
    drop.setDropAction(effect == Qt::IgnoreAction ? Qt::MoveAction : effect);
    doc.probe = true;
    const TransferResult r = DropRecords(doc, c.target, *drop.mimeData(), drop.dropAction(), false, &tree);
    doc.probe = false;
    // Holds for refused drops as well: outside a busy engine the views are updated once, with the
    // tree as sender.
    EXPECT_EQ(doc.updates, std::vector<void*>{&tree});
    // Passes when no list was read, as may happen for a refused drop.
    for (bool locked : doc.lockedWhenRead) EXPECT_TRUE(locked) << "the target list is changed under its lock";
    doc.lockedWhenRead.clear();
    if (c.head.empty()) {
      EXPECT_FALSE(r.done);
      ExpectUnchanged();
      continue;
    }
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.added, 1u);
    EXPECT_TRUE(doc.IsModified());
    // The last branch can only mean Deleted Items, because the cases for Sent Items and
    // Folder::None have an empty head and have already gone on to the next case.
    CObList* list = c.target == Folder::OutBox ? doc.GetOutBox() : c.target == Folder::InBox ? doc.GetInBox()
                                                                                           : doc.GetDeletedItems();
    EXPECT_EQ(Texts(list), c.head);
  }
}

TEST_F(TransferTest, DropsAreRefusedForAnEffectTheFolderDoesNotAllowOrWhileTheEngineRuns) {
  auto data = Mime({{kOutMessageFormat, kTwoPages}});
  // A copy is not allowed on Deleted Items, nor a link on the OutBox, though both folders accept
  // this data as a move.
  EXPECT_FALSE(DropRecords(doc, Folder::DeletedItems, *data, Qt::CopyAction, false, &tree).done);
  EXPECT_FALSE(DropRecords(doc, Folder::OutBox, *data, Qt::LinkAction, false, &tree).done);
  EXPECT_EQ(DragEffect(Folder::OutBox, *data, Qt::NoModifier, true), Qt::IgnoreAction);
  // Drops refused for their effect may still have updated the views; clearing here makes the next
  // check speak for the busy case alone.
  doc.updates.clear();
  EXPECT_FALSE(DropRecords(doc, Folder::OutBox, *data, Qt::MoveAction, true, &tree).done);
  // A drop while the engine runs leaves the views alone, unlike the refusals in the rule test
  // above.
  EXPECT_TRUE(doc.updates.empty());
  ExpectUnchanged();
}

TEST_F(TransferTest, RecordsDroppedOnAMissingListAreReadAndFreed) {
  // Leaves s1 and s2 without their records, so this test uses ready bytes and not those pointers.
  doc.FreeLists();
  auto data = Mime({{kOutMessageFormat, kTwoPages}});
  const TransferResult r = DropRecords(doc, Folder::OutBox, *data, Qt::MoveAction, false, &tree);
  // The drop counts as done because the data was read well, yet nothing is added and the document
  // stays unmodified.
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.added, 0u);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(TransferTest, BytesAfterTheListAreLeftAlone) {
  // A clipboard block may be larger than the archive it holds.
  auto data = Mime({{kOutMessageFormat, kTwoPages + std::string(4096 - kTwoPages.size(), '\0')}});
  // The count at the front says two records, so the zero bytes that fill the block up to 4096 are
  // not taken for more.
  EXPECT_EQ(PasteRecords(doc, *data, false).added, 2u);
}

// Data that other programs may offer: paste and drops refuse them with a reason and change nothing.
TEST_F(TransferTest, HostileDataAreRefusedAndChangeNothing) {
  // A valid start of one record up to just after the class name, so that the case using it fails
  // at the string length that follows.
  const std::string outHead = Bytes("01 00 FF FF 02 00 0B 00 \"COutMessage\" 00");
  // The cases break the count, a string length, the class or the tags. In the back-reference case
  // the count is raised to 3 and the third record is tag 2, the number that the first page already
  // has, so one object would stand in the list twice.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated count", Bytes("01")},
      {"count without records", Bytes("03 00")},
      {"huge count", Bytes("FF FF FF FF FF FF 00 00")},
      {"huge string", outHead + Bytes("FF FF FF FF FF FF 7F")},
      {"address as a record", Bytes("01 00 FF FF 02 00 08 00 \"CAddress\" 02 F4 01 00 00 00 01 \"1\" 01")},
      {"list as a record", Bytes("01 00 FF FF 00 00 07 00 \"CObList\" 00 00")},
      {"unknown class", Bytes("01 00 FF FF 02 00 04 00 \"CFoo\"")},
      {"wrong schema", Bytes("01 00 FF FF 01 00 0B 00 \"COutMessage\"")},
      {"back-reference to a record", kTwoPages.substr(0, kTwoPages.size() - 1).replace(0, 1, "\x03") + "\x12"
                                         + Bytes("02 00")},
      {"class tag of an unknown index", Bytes("01 00 09 80")},
      {"big tag of an unknown index", Bytes("01 00 FF 7F 44 33 22 81")},
  };
  const struct {
    const char* how;
    Folder target;
    QString format;
  } targets[] = {{"paste", Folder::OutBox, kOutMessageFormat},
                 {"drop on the InBox", Folder::InBox, kInMessageFormat},
                 {"drop on Deleted Items", Folder::DeletedItems, kInMessageFormat}};
  // Runs the 12 cases against 3 targets, 36 in all, without refilling; a change that slipped
  // through would also fail the cases after it.
  for (const auto& t : targets)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.how) + ": " + c.name);
      auto data = Mime({{t.format, c.bytes}});
      const TransferResult r = t.target == Folder::OutBox
                                   ? PasteRecords(doc, *data, false)
                                   : DropRecords(doc, t.target, *data, Qt::MoveAction, false, &tree);
      EXPECT_FALSE(r.done);
      // Damaged data must come with a reason as well as a refusal.
      EXPECT_FALSE(r.error.isEmpty());
      ExpectUnchanged();
    }
}

TEST_F(TransferTest, RecordsOfAnotherFolderAreRefused) {
  const struct {
    const char* name;
    Folder target;
    QString format;
    std::string bytes;
  } cases[] = {
      {"out-messages as InMessage on the InBox", Folder::InBox, kInMessageFormat, kTwoPages},
      {"received messages pasted into the OutBox", Folder::OutBox, kOutMessageFormat, kOneInPage},
      {"received messages as OutMessage on the OutBox", Folder::OutBox, kOutMessageFormat, kOneInPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = Mime({{c.format, c.bytes}});
    // All three go through DropRecords with a move, which both target folders allow, so it is the
    // class of the records that gets them refused.
    const TransferResult r = DropRecords(doc, c.target, *data, Qt::MoveAction, false, &tree);
    EXPECT_FALSE(r.done);
    // Ties the refusal to the wrong kind of record, since damaged data would be refused too.
    EXPECT_NE(r.error.indexOf("wrong place"), -1) << r.error.toStdString();
    ExpectUnchanged();
  }
  // Deleted Items take both kinds, whichever format carries them.
  auto mixed = Mime({{kInMessageFormat, WriteRecordList({s1, doc.GetInBox()->At<CInMessage>(0)})}});
  // The page from the InBox can still be used here because the refused drops above changed
  // nothing.
  EXPECT_EQ(DropRecords(doc, Folder::DeletedItems, *mixed, Qt::MoveAction, false, &tree).added, 2u);
}

TEST_F(TransferTest, EveryCutOfWellFormedDataIsRefused) {
  // Goes from no bytes at all up to one byte short of the whole, so the reader must notice an end
  // inside each field.
  for (size_t n = 0; n < kTwoPages.size(); ++n) {
    const RecordListRead read = ReadRecordList(std::string_view(kTwoPages).substr(0, n), kClassOutMessage);
    EXPECT_FALSE(read.records) << "cut at " << n;
  }
  // The whole data must be accepted, or the loop would also pass with a reader that refuses
  // everything.
  EXPECT_TRUE(ReadRecordList(kTwoPages, kClassOutMessage).records);
}

TEST_F(TransferTest, RandomAndOversizedDataNeverBecomeForeignRecords) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(14);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = kTwoPages;
    // Makes 1 to 4 writes, as the remainder is 0 to 3; a write may hit the same place twice or
    // leave the value as it was.
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    const RecordListRead read = ReadRecordList(bytes, kClassOutMessage);
    // Both outcomes are allowed: a changed letter in a text can still read well, so only the class
    // of the accepted records is checked.
    if (!read.records) continue;
    for (const auto& ob : *read.records) EXPECT_EQ(ob->GetRuntimeClass().bit, kClassOutMessage);
  }
  // One byte over the limit has to be refused, and with a reason.
  const RecordListRead big = ReadRecordList(std::string(kMaxTransferBytes + 1, '\0'), kClassOutMessage);
  EXPECT_FALSE(big.records);
  EXPECT_FALSE(big.error.isEmpty());
}

}  // namespace
