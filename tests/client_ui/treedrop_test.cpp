// Records dropped on the folder tree: the effect offered over each folder, its highlight, and what a drop adds.
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

#include "data/inmessage.h"
#include "data/transfer.h"
#include "ui/folderindex.h"
#include "ui/outlineview.h"
#include "ui/topmostview.h"
#include "uitest.h"

namespace {

// Records the sender of every update of the store.
class UpdateRecorder : public View {
 public:
  // Keeps who caused the update, not who received it. A single entry equal to the tree therefore
  // means one update, sent by the tree.
  void OnUpdate(View* sender, int64_t) override { senders.push_back(sender); }
  std::vector<View*> senders;
};

// The length is passed explicitly so that zero bytes survive; the damaged record list below
// contains one.
std::unique_ptr<QMimeData> Data(const QString& format, const std::string& bytes) {
  auto data = std::make_unique<QMimeData>();
  data->setData(format, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return data;
}

// The page lives only until its bytes are written, so what a drop adds is a new record read back
// from those bytes.
std::unique_ptr<QMimeData> OutData(const char* text) {
  COutMessage page;
  page.SetText(QString::fromLatin1(text));
  return Data(kOutMessageFormat, WriteRecordList({&page}));
}

std::unique_ptr<QMimeData> InData(const char* text) {
  CInMessage page;
  page.SetText(QString::fromLatin1(text));
  return Data(kInMessageFormat, WriteRecordList({&page}));
}

// Looks at the first record because a drop adds at the head. An absent or empty list gives an
// empty string, and a record that is no COutMessage is taken to be a CInMessage, the other kind
// these tests put in.
QString HeadText(const CObList* list) {
  if (!list || list->GetCount() == 0) return QString();
  const CObject* head = list->At<CObject>(0);
  if (auto* out = dynamic_cast<const COutMessage*>(head)) return out->GetText();
  return static_cast<const CInMessage*>(head)->GetText();
}

constexpr Qt::DropActions kCopyOrMove = Qt::CopyAction | Qt::MoveAction;

// Sends drag events straight to the tree's viewport in place of a real mouse drag, so a test
// decides position, keys and data itself. DragOver plays the enter and the first move, Move a
// further one, and Drop the release. The recorder joins the document as one more view, to see who
// announces a change.
class TreeDropTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Start();
    doc->AddView(&recorder);
  }
  void TearDown() override {
    // Taken off first, so the document no longer refers to the recorder while the shell is torn
    // down.
    doc->RemoveView(&recorder);
    ShellTest::TearDown();
  }
  COutLineView* OutLine() { return frame->TopMost()->OutLine(); }
  // Item views receive drag events on their viewport, and visualItemRect gives positions in the
  // viewport's coordinates, so the points below fit it unchanged.
  QWidget* Viewport() { return OutLine()->Tree()->viewport(); }
  QPoint PointOf(int folder) {
    const QTreeWidgetItem* item = OutLine()->ItemOf(folder);
    return OutLine()->Tree()->visualItemRect(item).center();
  }
  // Below the last item, where no folder is.
  QPoint Empty() { return QPoint(5, Viewport()->height() - 3); }

  // The effect counts only when accepted is true, as a refused event still carries some action.
  struct Over {
    bool accepted;
    Qt::DropAction effect;
  };
  // Qt sends moves only after an accepted enter, so the tree accepts each enter and gives its
  // verdict on the move, which is the result returned here.
  Over DragOver(QPoint at, const QMimeData& data, Qt::KeyboardModifiers keys) {
    QDragEnterEvent enter(at, kCopyOrMove, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(Viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the move that follows decides";
    return Move(at, data, keys);
  }
  Over Move(QPoint at, const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QDragMoveEvent move(at, kCopyOrMove, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(Viewport(), &move);
    return {move.isAccepted(), move.dropAction()};
  }
  Over Drop(QPoint at, const QMimeData& data, Qt::DropAction effect, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QDropEvent drop(QPointF(at), kCopyOrMove, &data, Qt::LeftButton, keys);
    // In a real drag the effect settled by the last move arrives with the drop; here it has to be
    // set by hand.
    drop.setDropAction(effect);
    QApplication::sendEvent(Viewport(), &drop);
    return {drop.isAccepted(), drop.dropAction()};
  }
  // All four lists go into one string, so an equal string before and after shows that no folder
  // changed.
  std::string Store() {
    return WriteStoreContents(doc->GetOutBox(), doc->GetInBox(), doc->GetSentItems(), doc->GetDeletedItems());
  }
  CObList* List(int folder) {
    switch (folder) {
      case kOutBox: return doc->GetOutBox();
      case kInBox: return doc->GetInBox();
      case kSentItems: return doc->GetSentItems();
      // Any other value ends here too, including kNoFolder. For the refused drop on the root the
      // list is only counted, and the count is not compared.
      default: return doc->GetDeletedItems();
    }
  }

  UpdateRecorder recorder;
};

// Ctrl turns the move into a copy on a record's own folder, but Deleted Items offers a move even
// then. OutBox and InBox refuse each other's records, and Sent Items and the root refuse the
// outgoing page.
TEST_F(TreeDropTest, EachFolderTakesItsRecordsWithTheEffectItOffers) {
  auto out = OutData("out page");
  auto in = InData("in page");
  const struct {
    const char* name;
    int folder;  // kNoFolder: the root
    const QMimeData* data;
    Qt::KeyboardModifiers keys;
    Qt::DropAction effect;  // IgnoreAction: refused
    QString head;           // the target list's first record afterwards
  } cases[] = {
      {"OutMessage on the OutBox", kOutBox, out.get(), Qt::NoModifier, Qt::MoveAction, "out page"},
      {"OutMessage on the OutBox with Ctrl", kOutBox, out.get(), Qt::ControlModifier, Qt::CopyAction, "out page"},
      {"InMessage on the InBox with Ctrl", kInBox, in.get(), Qt::ControlModifier, Qt::CopyAction, "in page"},
      {"InMessage on Deleted Items with Ctrl", kDeletedItems, in.get(), Qt::ControlModifier, Qt::MoveAction,
       "in page"},
      {"OutMessage on Deleted Items", kDeletedItems, out.get(), Qt::NoModifier, Qt::MoveAction, "out page"},
      {"InMessage on the OutBox", kOutBox, in.get(), Qt::NoModifier, Qt::IgnoreAction, {}},
      {"OutMessage on the InBox", kInBox, out.get(), Qt::NoModifier, Qt::IgnoreAction, {}},
      {"OutMessage on Sent Items", kSentItems, out.get(), Qt::NoModifier, Qt::IgnoreAction, {}},
      {"OutMessage on the root", kNoFolder, out.get(), Qt::NoModifier, Qt::IgnoreAction, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool takes = c.effect != Qt::IgnoreAction;
    const std::string before = Store();
    const Over over = DragOver(PointOf(c.folder), *c.data, c.keys);
    EXPECT_EQ(over.accepted, takes);
    if (takes) {
      EXPECT_EQ(over.effect, c.effect);
    }
    EXPECT_EQ(OutLine()->DropHighlight(), takes ? OutLine()->ItemOf(c.folder) : nullptr);

    recorder.senders.clear();
    // Counted anew for each case, since the lists keep what earlier cases dropped into them.
    const size_t count = List(c.folder)->GetCount();
    // A refused case is dropped all the same, with a move, to show that the tree checks again at
    // the drop and does not rely on the earlier refusal.
    const Over dropped = Drop(PointOf(c.folder), *c.data, takes ? c.effect : Qt::MoveAction, c.keys);
    EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
    EXPECT_EQ(dropped.accepted, takes) << "only a drop that took the records tells its source so";
    EXPECT_TRUE(boxes.empty());
    if (!takes) {
      EXPECT_EQ(Store(), before);
      continue;
    }
    EXPECT_EQ(dropped.effect, c.effect);
    EXPECT_EQ(List(c.folder)->GetCount(), count + 1);
    EXPECT_EQ(HeadText(List(c.folder)), c.head);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(recorder.senders, std::vector<View*>{OutLine()}) << "every view but the tree is updated";
  }
}

TEST_F(TreeDropTest, NothingIsOfferedBelowTheFolders) {
  auto out = OutData("out page");
  // Makes sure the point really lies below the last item; in a window too short for the tree it
  // would hit a folder and the checks below would test something else.
  ASSERT_EQ(OutLine()->Tree()->itemAt(Empty()), nullptr);
  const std::string before = Store();
  EXPECT_FALSE(DragOver(Empty(), *out, Qt::NoModifier).accepted);
  EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
  EXPECT_FALSE(Drop(Empty(), *out, Qt::MoveAction).accepted);
  EXPECT_EQ(Store(), before);
}

TEST_F(TreeDropTest, TheHighlightFollowsTheDragAndLeavesWithIt) {
  auto out = OutData("out page");
  QTreeWidgetItem* outBox = OutLine()->ItemOf(kOutBox);
  QTreeWidgetItem* deleted = OutLine()->ItemOf(kDeletedItems);
  // The normal background is kept so that the test can see the highlight both drawn and fully
  // undone.
  const QBrush plain = outBox->background(0);
  DragOver(PointOf(kOutBox), *out, Qt::NoModifier);
  EXPECT_EQ(OutLine()->DropHighlight(), outBox);
  EXPECT_NE(outBox->background(0), plain);
  // Sent Items does not take this record, so the highlight must vanish although the drag is still
  // over the tree.
  Move(PointOf(kSentItems), *out);
  EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
  EXPECT_EQ(outBox->background(0), plain);
  Move(PointOf(kDeletedItems), *out);
  EXPECT_EQ(OutLine()->DropHighlight(), deleted);
  QDragLeaveEvent leave;
  QApplication::sendEvent(Viewport(), &leave);
  EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
  EXPECT_EQ(deleted->background(0), plain);
}

TEST_F(TreeDropTest, WhileTheEngineRunsNothingIsOfferedOrTaken) {
  auto out = OutData("out page");
  const std::string before = Store();
  {
    // The document counts as busy until the end of this block, where the guard's destructor ends
    // it; the check after the block relies on that.
    BusyGuard busy(*doc);
    EXPECT_FALSE(DragOver(PointOf(kOutBox), *out, Qt::NoModifier).accepted);
    EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
    EXPECT_FALSE(Drop(PointOf(kOutBox), *out, Qt::MoveAction).accepted);
    EXPECT_EQ(Store(), before);
    EXPECT_FALSE(doc->IsModified());
  }
  EXPECT_TRUE(DragOver(PointOf(kOutBox), *out, Qt::NoModifier).accepted) << "offered again once it ended";
  EXPECT_TRUE(boxes.empty());
}

// The move goes by the format alone and still offers the drop. Reading the bytes then fails, which
// must bring one message, leave the drop unaccepted and keep the store both unchanged and
// unmodified.
TEST_F(TreeDropTest, DamagedRecordsAreRefusedWithTheirError) {
  // Three records announced, none present.
  auto damaged = Data(kOutMessageFormat, std::string("\x03\x00", 2));
  const std::string before = Store();
  ASSERT_TRUE(DragOver(PointOf(kOutBox), *damaged, Qt::NoModifier).accepted) << "the data are read at the drop";
  EXPECT_FALSE(Drop(PointOf(kOutBox), *damaged, Qt::MoveAction).accepted);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("The message data cannot be read: ")) << boxes[0].text.toStdString();
  EXPECT_EQ(boxes[0].type, DWORD{MB_OK | MB_ICONEXCLAMATION});
  EXPECT_EQ(OutLine()->DropHighlight(), nullptr);
  EXPECT_EQ(Store(), before);
  EXPECT_FALSE(doc->IsModified());
}

}  // namespace
