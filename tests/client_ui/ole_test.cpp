// The store as a document server: its server item, the refusal of store files holding embedded objects, and
// the starts that would serve other programs.
#include <QImage>
#include <QPainter>
#include <QProcess>

#include "data/archive.h"
#include "data/compoundfile.h"
#include "data/inmessage.h"
#include "framework/serveritem.h"
#include "uitest.h"

namespace {

// Checks the store as a document server at three levels: the server item over a document in
// memory, the opening of store files that claim embedded objects, and the program itself run as a
// child process. Fill puts one page in each of the four lists, so that a lost or swapped list
// shows. Contents writes the open document's lists to a string and ContentsOf reads the same
// stream out of a saved file, which lets the tests compare memory and disk byte for byte.
std::unique_ptr<COutMessage> Page(const char* text) {
  auto m = std::make_unique<COutMessage>();
  m->SetText(QString::fromLatin1(text));
  return m;
}

// A page in each list, as a store the user has worked with.
void Fill(CTolvarDoc& doc) {
  doc.GetOutBox()->AddHead(Page("to send"));
  auto in = std::make_unique<CInMessage>();
  in->SetText(QStringLiteral("received"));
  doc.GetInBox()->AddHead(std::move(in));
  doc.GetSentItems()->AddHead(Page("sent"));
  doc.GetDeletedItems()->AddHead(Page("deleted"));
}

// Works from the lists in memory and touches no file, so two results taken around an operation
// show whether it altered the open document.
std::string Contents(CTolvarDoc& doc) {
  return WriteStoreContents(doc.GetOutBox(), doc.GetInBox(), doc.GetSentItems(), doc.GetDeletedItems());
}

// A file that cannot be read fails the test here but still gives an empty string, so the caller's
// comparison goes on without a value to dereference.
std::string ContentsOf(const QString& path) {
  QString error;
  const auto contents = compoundfile::ReadContents(path, error);
  EXPECT_TRUE(contents) << error.toStdString();
  return contents.value_or(std::string());
}

class ServerItemTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(doc.OnNewDocument());
    Fill(doc);
  }
  CTolvarDoc doc;
};

TEST_F(ServerItemTest, AnEmbeddedItemHoldsTheStoreAsSavedAndALinkedOneNothing) {
  ASSERT_TRUE(doc.DoSave(Path("store.pag")));
  const CTolvarSrvrItem item(doc);
  ArchiveWriter embedded, linked;
  item.Serialize(embedded, false);
  // The flag is true for a linked item, which must write no bytes, not even an empty store.
  item.Serialize(linked, true);
  EXPECT_EQ(embedded.Bytes(), ContentsOf(Path("store.pag")));
  EXPECT_TRUE(linked.Bytes().empty());
}

TEST_F(ServerItemTest, OnlyTheContentAspectHasAnExtent) {
  const struct {
    DrawAspect aspect;
    std::optional<QSize> extent;
  } cases[] = {
      {DrawAspect::Content, QSize(3000, 3000)},
      {DrawAspect::Thumbnail, std::nullopt},
      {DrawAspect::Icon, std::nullopt},
      {DrawAspect::DocPrint, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CTolvarSrvrItem::Extent(c.aspect), c.extent) << static_cast<int>(c.aspect);
}

TEST_F(ServerItemTest, DrawingAStoreWithoutEmbeddedItemsPaintsNothing) {
  QImage image(120, 80, QImage::Format_ARGB32);
  image.fill(QColor(12, 34, 56));
  const QImage before = image;
  QPainter painter(&image);
  const QTransform transform = painter.combinedTransform();
  EXPECT_TRUE(CTolvarSrvrItem(doc).Draw(painter, image.size()));
  EXPECT_EQ(painter.combinedTransform(), transform) << "the caller's mapping is left as it was";
  // Ends the painting before the image is compared with its earlier copy.
  painter.end();
  EXPECT_EQ(image, before);
}

// A store file whose archive ends in a count of embedded items other than 0 (a would-be item may follow).
class EmbeddedObjectsTest : public ShellTest {};

TEST_F(EmbeddedObjectsTest, AStoreHoldingThemIsRefusedAndNothingIsChanged) {
  Start();
  Fill(*doc);
  const QString good = Path("good.pag");
  ASSERT_TRUE(doc->DoSave(good));
  const std::string open = Contents(*doc);
  // The last 4 bytes are the store's own count of embedded items, which is 0. They are cut off so
  // that each case's tail can stand in their place.
  const std::string lists = open.substr(0, open.size() - 4);
  const struct {
    const char* name;
    // The tails are built with explicit lengths because they contain zero bytes, at which a plain
    // C string would end. The count comes low byte first, so 01 00 00 00 is 1. In the last case 0F
    // 00 is 15, the length of the class name CTolvarCntrItem after it.
    std::string tail;
  } cases[] = {
      {"one item", std::string("\x01\0\0\0", 4)},
      {"count FFFFFFFF", std::string("\xFF\xFF\xFF\xFF", 4)},
      {"an item after its count",
       std::string("\x01\0\0\0\xFF\xFF\0\0\x0F\0", 10) + "CTolvarCntrItem" + std::string(4, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString bad = Path(QString::fromLatin1(c.name) + ".pag");
    QString error;
    ASSERT_TRUE(compoundfile::WriteContents(bad, lists + c.tail, error)) << error.toStdString();
    // Taken before the open, to show that refusing a file does not rewrite it.
    const std::string badFile = ReadAll(bad);
    boxes.clear();
    EXPECT_FALSE(docTemplate->OpenDocumentFile(bad));
    ASSERT_EQ(boxes.size(), 1u);
    // The offset named in the message is where the count starts, which is the length of the lists
    // before it.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot open %1: the file holds embedded objects this program cannot read, "
                                            "at offset %2")
                                 .arg(bad)
                                 .arg(lists.size()));
    // The refused file must not take the place of the open one: path, lists, saved file and the
    // first recent entry all stay with good.pag.
    EXPECT_EQ(doc->GetPathName(), good);
    EXPECT_EQ(Contents(*doc), open);
    EXPECT_EQ(ReadAll(bad), badFile);
    EXPECT_EQ(ContentsOf(good), open);
    EXPECT_EQ(doc->RecentFiles().First(), good);
  }
}

// The switches another program would start the store's server with.
class ServingStartTest : public UiTest {};

TEST_F(ServingStartTest, TheProgramEndsAtOnceWithStatusZeroAndTouchesNothing) {
  for (const char* arg : {"/Embedding", "-Automation"}) {
    SCOPED_TRACE(arg);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Home, runtime directory, registry and working directory all lie in the test's own places, so
    // a start that did go ahead would leave its registry file where the last check looks for it.
    env.insert("HOME", dir.path());
    env.insert("XDG_RUNTIME_DIR", RuntimeDir());
    env.insert("ZEL_REGISTRY", Path("registry.reg"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(TOLVAR3_PATH), {QString::fromLatin1(arg)});
    ASSERT_TRUE(program.waitForFinished(20000)) << "a program that opened its window would still run";
    // The exit code means something only after a normal exit, so this is checked first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(Path("registry.reg"))) << "no start-up step ran";
  }
}

}  // namespace
