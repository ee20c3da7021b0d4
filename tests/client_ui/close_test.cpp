// Closing the main window saves the store and a changed address book; a failed save asks what to do;
// a busy store refuses the close and the commands that would change it; New Page puts its page first.
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "data/address.h"
#include "data/compoundfile.h"
#include "data/person.h"
#include "data/profile.h"
#include "framework/commandids.h"
#include "ui/folderindex.h"
#include "ui/folderlistview.h"
#include "ui/topmostview.h"
#include "ui/viewframe.h"
#include "uitest.h"

namespace {

// Closes the main window and routes its commands on a running shell, then judges the outcome by
// the files on disk, the profile entries and what the fixture's seams recorded. Saved files are
// read back through a separate dump program, so the checks see what was written, not the objects
// in memory. The helper that answers the failed-save box has to be armed before the close, because
// the box runs modally inside it. The two tests that save in each case write the profile first and
// then call the fixture's TearDown and SetUp by hand, so that the next shell starts with those
// settings.
class CloseTest : public ShellTest {
 protected:
  static QString Dump(const QString& path) {
    // A dump that could not run gives an empty string; the searches for a name in it then fail, so
    // a missing program cannot pass for a good save.
    QProcess p;
    p.start(QStringLiteral(PAGDUMP_PATH), {path});
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }
  // Answers the failed-save question with the button whose text is given.
  void AnswerFailedSave(const QString& button) {
    // The button's text is captured by value: the function runs once the box is up, when the
    // string passed in may be gone.
    AnswerNextModal([this, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      questions.push_back(box->text());
      // Texts are compared whole, ampersand included, so the Discard answer has to be written
      // "&Discard".
      for (QAbstractButton* b : box->buttons())
        if (b->text() == button) return b->click();
      // Without the button the box is still rejected, or the close would wait in it for ever.
      ADD_FAILURE() << "no button " << button.toStdString();
      box->reject();
    });
  }
  // Changes the open book, so that the close has an address book to write as well. It needs the
  // document that Start sets up.
  void AddToBook() {
    CPerson ann;
    ann.SetName("Ann");
    ann.Addresses().AddTail(std::make_unique<CAddress>(1, "5551234"));
    doc->GetAddressBook()->AddEntry(&ann, FALSE);
  }

  std::vector<QString> questions;
};

TEST_F(CloseTest, TheStoreIsSavedAtCloseUnderItsName) {
  struct Case {
    const char* name;
    std::optional<QString> pin;
    bool inBook;
    QString path;  // the store's path before the close; empty: unnamed
    QString saved;
  };
  // An unset Pin and an empty one are different cases: the first gives "Tolvar Messages.pag", the
  // second just ".pag". The extension is compared by case, so "X.PAG" still gets ".pag" added.
  const Case cases[] = {
      {"no Pin", std::nullopt, false, QString(), "Tolvar Messages.pag"},
      {"unknown PIN", "5551234", false, QString(), "5551234 Messages.pag"},
      {"PIN in the book", "5551234", true, QString(), "Ann (5551234) Messages.pag"},
      {"empty Pin", QString(), false, QString(), ".pag"},
      {"upper-case extension", "5551234", false, "X.PAG", "X.PAG.pag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    AppProfile().WriteString(kSectionAddressBook, kEntryFileName, Path("Address Book"));
    if (c.pin) AppProfile().WriteString(kSectionSubscriber, kEntryPin, *c.pin);
    ShellTest::TearDown();
    ShellTest::SetUp();
    Start();
    if (c.inBook) AddToBook();
    if (!c.path.isEmpty()) doc->SetPathName(Path(c.path));
    EXPECT_FALSE(doc->IsModified());  // unchanged, and saved all the same
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(QFile::exists(Path(c.saved))) << QDir(dir.path()).entryList().join(", ").toStdString();
    EXPECT_NE(Dump(Path(c.saved)).indexOf("OutBox"), -1) << Dump(Path(c.saved)).toStdString();
    EXPECT_EQ(AppProfile().GetString("Recent File List", "File1", QString()), Path(c.saved));
    if (c.inBook) {
      EXPECT_NE(Dump(Path("Address Book")).indexOf("Ann"), -1) << Dump(Path("Address Book")).toStdString();
    }
    QFile::remove(Path(c.saved));
  }
}

TEST_F(CloseTest, AFailedSaveOffersSaveAsDiscardOrCancel) {
  struct Case {
    const char* name;
    bool book;  // the address book's folder is removed, else the store's
    const char* answer;
    bool closed;
  };
  const Case cases[] = {
      {"store, Cancel", false, "Cancel", false},
      {"store, Discard", false, "&Discard", true},
      {"store, Save As", false, "Save &As...", true},
      {"book, Cancel", true, "Cancel", false},
      {"book, Save As", true, "Save &As...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = Path("gone");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    AppProfile().WriteString(kSectionAddressBook, kEntryFileName, (c.book ? folder : dir.path()) + "/Address Book");
    ShellTest::TearDown();
    ShellTest::SetUp();
    Start();
    // Just one of the two files lies in the folder that goes, so one save fails and one question
    // is asked. The folder is removed only after Start and AddToBook, which makes the save fail
    // and not the opening.
    doc->SetPathName(c.book ? Path("store.pag") : folder + "/store.pag");
    AddToBook();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Set for Cancel and Discard too, so that the check after the close can show that these
    // answers wrote nothing there.
    seams.savePath = Path(c.book ? "other book" : "other.pag");
    questions.clear();
    AnswerFailedSave(c.answer);
    EXPECT_EQ(frame->close(), c.closed);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].indexOf("gone/"), -1) << questions[0].toStdString();
    EXPECT_EQ(frame->isVisible(), !c.closed);
    const bool savedAs = QString(c.answer) == "Save &As...";
    EXPECT_EQ(QFile::exists(seams.savePath), savedAs);
    if (savedAs && c.book) {
      // The profile has to follow the book to its new file, or the next start would look for it in
      // the removed folder.
      EXPECT_EQ(AppProfile().GetString(kSectionAddressBook, kEntryFileName, QString()), seams.savePath);
      EXPECT_NE(Dump(seams.savePath).indexOf("Ann"), -1);
    }
    QFile::remove(seams.savePath);
  }
}

TEST_F(CloseTest, BusyRefusesTheCloseAndTheCommandsThatWouldChangeTheStore) {
  Start();
  seams.composeResult = IDOK;
  // A selected page, so that Copy has something to copy.
  auto page = std::make_unique<COutMessage>();
  page->SetText("waiting");
  doc->GetOutBox()->AddTail(std::move(page));
  // The view must learn of the new page before selectAll, which can select only rows it already
  // shows.
  doc->UpdateAllViews(nullptr, 0);
  frame->TopMost()->ViewFrame()->FolderView(kOutBox)->selectAll();
  doc->SetBusy(TRUE);
  for (int id : {cmd::FileNew, cmd::FileOpen, cmd::FileSave, cmd::Exit, cmd::Options, cmd::AddressBook, cmd::NewPage,
                 cmd::Delete, cmd::Paste, cmd::SendNow}) {
    // The disabled action and the refused route are checked apart, because a command can be routed
    // without its action.
    EXPECT_FALSE(router->Action(id)->isEnabled()) << id;
    EXPECT_FALSE(router->Route(id)) << id;
  }
  for (int id : {cmd::Copy, cmd::Refresh, cmd::PrintSetup, cmd::About}) EXPECT_TRUE(router->IsEnabled(id)) << id;
  QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(seams.composed, 0);
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(QFile::exists(Path("Tolvar Messages.pag")));
  // The same window closes once the flag is cleared, which shows that nothing but the busy state
  // held it back.
  doc->SetBusy(FALSE);
  EXPECT_TRUE(router->Action(cmd::NewPage)->isEnabled());
  EXPECT_TRUE(frame->close());
}

TEST_F(CloseTest, NewPagePutsItsPageFirstOrNothing) {
  Start();
  doc->GetOutBox()->AddHead(std::make_unique<COutMessage>());
  struct Case {
    int result;
    size_t count;
    bool sent;
  };
  // The counts run on from case to case, starting with the one blank page: Cancel leaves 1, OK
  // makes 2, Yes makes 3. Reordering the rows changes them.
  const Case cases[] = {{IDCANCEL, 1, false}, {IDOK, 2, false}, {IDYES, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    seams.composeResult = c.result;
    seams.sent.clear();
    doc->SetModifiedFlag(false);
    const CObject* headAtSend = nullptr;
    // Notes the head while the sending runs, which proves that the page is in the OutBox before it
    // is sent and not put there afterwards.
    seams.duringSendNow = [&] { headAtSend = doc->GetOutBox()->begin()->get(); };
    router->Route(cmd::NewPage);
    EXPECT_EQ(doc->GetOutBox()->GetCount(), c.count);
    EXPECT_EQ(doc->IsModified(), c.result != IDCANCEL);
    auto* head = static_cast<COutMessage*>(doc->GetOutBox()->begin()->get());
    EXPECT_EQ(head->GetText() == "composed", c.result != IDCANCEL);
    ASSERT_EQ(seams.sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // Pointers are compared: the page sent is the very object in the OutBox, not a copy.
      EXPECT_EQ(seams.sent[0], head);
      EXPECT_EQ(headAtSend, head);
    }
  }
}

TEST_F(CloseTest, NewPageInAStoreThatHeldANullOutBox) {
  const QString path = Path("null.pag");
  QString error;
  // The strings are built by count because a literal would end at its first null byte.
  ASSERT_TRUE(compoundfile::WriteContents(path, std::string(12, '\0') + std::string(4, '\0'), error));
  Start();
  ASSERT_TRUE(docTemplate->OpenDocumentFile(path));
  seams.composeResult = IDOK;
  router->Route(cmd::NewPage);
  ASSERT_NE(doc->GetOutBox(), nullptr);
  EXPECT_EQ(doc->GetOutBox()->GetCount(), 1u);
}

}  // namespace
