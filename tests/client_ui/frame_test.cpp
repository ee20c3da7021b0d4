// The main frame: folders shown by the tree, command routing and enabling, keys and menus.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "framework/commandids.h"
#include "ui/folderindex.h"
#include "ui/outlineview.h"
#include "ui/folderlistview.h"
#include "ui/topmostview.h"
#include "ui/viewframe.h"
#include "views_fixture.h"

namespace {

// Drives the main frame through its tree, menus and keys, and checks which folder view, tool bar
// and commands respond. Choosing a folder in the tree decides the view shown, and that view
// decides which commands are enabled. Dialogs, menus and printers are replaced by seams that count
// requests, so a test can tell which command a key reached. Each test calls Start() before it
// touches the frame.
class FrameTest : public ViewsTest {
 protected:
  COutLineView* OutLine() { return frame->TopMost()->OutLine(); }
  QTreeWidget* Tree() { return OutLine()->Tree(); }
  // One record in each folder, selected and current; a page on the clipboard.
  void FillFolders() {
    AddPage(doc->GetOutBox(), "waiting", 1000);
    AddReceived(doc->GetInBox(), "received", 1000);
    AddPage(doc->GetSentItems(), "sent", 1000);
    AddPage(doc->GetDeletedItems(), "deleted", 1000);
    // The views must take in the new records before their rows can be selected.
    doc->UpdateAllViews(nullptr, 0);
    for (auto [folder, text] : {std::pair{kOutBox, "waiting"}, {kInBox, "received"}, {kSentItems, "sent"},
                                {kDeletedItems, "deleted"}})
      SelectRows(folder, {text});
    // Copy acts on the folder shown, so the OutBox is chosen first; its selected page then fills
    // the clipboard for Paste.
    Select(kOutBox);
    ASSERT_TRUE(Run(cmd::Copy));
  }
};

TEST_F(FrameTest, StartsOnTheOutBoxWithTheRootExpanded) {
  Start();
  EXPECT_EQ(frame->windowTitle(), "Tolvar 3.0");
  ASSERT_EQ(Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* root = Tree()->topLevelItem(0);
  EXPECT_EQ(root->text(0), "MailBox");
  EXPECT_TRUE(root->isExpanded());
  QStringList children;
  for (int i = 0; i < root->childCount(); ++i) children << root->child(i)->text(0);
  EXPECT_EQ(children, (QStringList{"Deleted Items", "InBox", "OutBox", "Sent Items"}));
  EXPECT_EQ(Tree()->currentItem()->text(0), "OutBox");
  EXPECT_EQ(Views()->CurrentView(), kOutBox);
  EXPECT_TRUE(View(kOutBox)->isVisible());
  EXPECT_TRUE(Views()->OutBoxBar()->isVisible());
  EXPECT_EQ(frame->TopMost()->sizes().value(0), 150);
}

// A null bar in the table equals none of the three, so for Deleted Items and for no folder all of
// them must be hidden.
TEST_F(FrameTest, EachFolderShowsItsViewAndToolBar) {
  Start();
  struct Case {
    int folder;
    QToolBar* bar;
  };
  const Case cases[] = {
      {kOutBox, Views()->OutBoxBar()},   {kInBox, Views()->InBoxBar()},
      {kSentItems, Views()->SentItemsBar()}, {kDeletedItems, nullptr},
      {kNoFolder, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Select(c.folder);
    EXPECT_EQ(Views()->CurrentView(), c.folder);
    for (int i = 0; i < kFolderCount; ++i) EXPECT_EQ(View(i)->isVisible(), i == c.folder) << i;
    for (QToolBar* bar : {Views()->OutBoxBar(), Views()->InBoxBar(), Views()->SentItemsBar()})
      EXPECT_EQ(bar->isVisible(), bar == c.bar) << bar->objectName().toStdString();
  }
}

TEST_F(FrameTest, CommandsAreEnabledByTheFolderShown) {
  Start();
  // With a selected record in each folder and a page on the clipboard, a disabled command can be
  // put down to the folder and not to missing data.
  FillFolders();
  struct Case {
    int folder;
    bool del, copy, print, paste, sendNow, retrieve, status, reply;
  };
  const Case cases[] = {
      {kOutBox, true, true, false, true, true, false, false, false},
      {kInBox, true, false, true, false, false, true, false, true},
      {kSentItems, true, true, true, false, false, false, true, false},
      {kDeletedItems, true, true, false, false, false, false, false, false},
      {kNoFolder, false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Select(c.folder);
    EXPECT_EQ(Enabled(cmd::Delete), c.del);
    EXPECT_EQ(Enabled(cmd::Copy), c.copy);
    EXPECT_EQ(Enabled(cmd::Print), c.print);
    EXPECT_EQ(Enabled(cmd::Paste), c.paste);
    EXPECT_EQ(Enabled(cmd::SendNow), c.sendNow);
    EXPECT_EQ(Enabled(cmd::RetrieveNow), c.retrieve);
    EXPECT_EQ(Enabled(cmd::MessageStatus), c.status);
    EXPECT_EQ(Enabled(cmd::Reply), c.reply);
    // The store's and the program's commands reach their targets from every folder.
    for (int id : {cmd::NewPage, cmd::Options, cmd::AddressBook, cmd::Refresh, cmd::FileSave, cmd::FileNew,
                   cmd::FileOpen, cmd::PrintSetup, cmd::Exit, cmd::About})
      EXPECT_TRUE(Enabled(id)) << id;
    // Nobody handles these.
    for (int id : {cmd::Cut, cmd::Undo, cmd::Escape, cmd::HelpContents, cmd::Help}) EXPECT_FALSE(Enabled(id)) << id;
  }
}

TEST_F(FrameTest, KeysWithTheTreeFocusedReachTheFolderShown) {
  Start();
  FillFolders();
  // Cancelling the printer and answering No stop each command at its question, so the test sees
  // that the question was asked without printing or deleting for good.
  viewSeams.printCancel = true;
  boxAnswer = IDNO;
  struct Case {
    int folder;
    QKeySequence key;
  };
  const Case cases[] = {
      {kInBox, QKeySequence(Qt::Key_Delete)},
      {kDeletedItems, QKeySequence(Qt::Key_Delete)},
      {kSentItems, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {kOutBox, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Select(c.folder);
    // The counters run on through all cases, so each case compares against the values it started
    // with.
    const size_t menus = viewSeams.menus.size(), asked = boxes.size(), printers = viewSeams.printersAsked;
    const size_t pages = doc->GetOutBox()->GetCount();
    frame->activateWindow();
    Tree()->setFocus();
    // A shortcut does not fire while its action is disabled, so the actions are brought up to date
    // for the folder just chosen.
    router->UpdateAll();
    QTest::keySequence(Tree(), c.key);
    // Each command leaves a different trace: Delete in the InBox opens a menu, Delete in Deleted
    // Items asks in a box, Print asks for a printer and Paste adds a page to the OutBox. Checking
    // all four each time also shows that the key reached no other folder.
    EXPECT_EQ(viewSeams.menus.size() - menus, c.folder == kInBox ? 1u : 0u);
    EXPECT_EQ(boxes.size() - asked, c.folder == kDeletedItems ? 1u : 0u);
    EXPECT_EQ(viewSeams.printersAsked - printers, c.folder == kSentItems ? 1 : 0);
    EXPECT_EQ(doc->GetOutBox()->GetCount() - pages, c.folder == kOutBox ? 1u : 0u);
  }
}

TEST_F(FrameTest, MenusOpenByKeyboard) {
  Start();
  frame->activateWindow();
  Tree()->setFocus();
  QTest::keyClick(frame.get(), Qt::Key_C, Qt::AltModifier);
  QMenu* compose = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == "&Compose") compose = a->menu();
  ASSERT_NE(compose, nullptr);
  // The menu may open only after further events, so the test waits for up to two seconds before
  // typing the letter that picks New Page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return compose->isVisible(); }, 2000));
  QTest::keyClick(compose, 'n');
  EXPECT_TRUE(QTest::qWaitFor([&] { return seams.composed == 1; }, 2000));
  // The menus and their separators, as a person reads them.
  QStringList menus;
  for (QAction* m : frame->menuBar()->actions()) {
    QStringList items;
    for (QAction* a : m->menu()->actions()) items << (a->isSeparator() ? "|" : a->text());
    menus << m->text() + ": " + items.join(' ');
  }
  // The ampersands are part of the expected text, so a changed access key fails here as well as a
  // changed order.
  EXPECT_EQ(menus.join('\n').toStdString(),
            "&File: &Print... P&rint Setup... | E&xit\n"
            "&Edit: Cu&t &Copy &Paste | &Delete\n"
            "&Tools: &Send Now &Retrieve Now Message &Status Reply | &Address Book | &Options\n"
            "&Compose: &New Page\n"
            "&Help: &Contents | &About Tolvar...");
  EXPECT_EQ(router->Action(cmd::NewPage)->statusTip(), "Compose new page");
  EXPECT_EQ(router->Action(cmd::NewPage)->toolTip(), "Compose page");
}

TEST_F(FrameTest, F6MovesBetweenTheTreeAndTheFolderView) {
  Start();
  // A widget reports focus only while its window is the active one.
  frame->activateWindow();
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_F6);
  EXPECT_TRUE(View(kOutBox)->hasFocus());
  QTest::keyClick(View(kOutBox), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_TRUE(Tree()->hasFocus());
}

TEST_F(FrameTest, NewAndOpenKeepTheTreeAndTheFolder) {
  Start();
  Select(kSentItems);
  const QString stored = Path("kept.pag");
  // The store is saved first so that Open has a real file to read; the seam then gives that path
  // in place of a file dialog.
  ASSERT_TRUE(doc->DoSave(stored));
  seams.openPath = stored;
  frame->activateWindow();
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(Tree(), Qt::Key_O, Qt::ControlModifier);
  // New runs before Open, so this path shows that the second command was carried out too.
  EXPECT_EQ(doc->GetPathName(), stored);
  // A tree filled again without being cleared would show a second root or more than four folders.
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 4);
  EXPECT_EQ(Tree()->currentItem()->text(0), "Sent Items");
  EXPECT_EQ(Views()->CurrentView(), kSentItems);
  EXPECT_EQ(frame->windowTitle(), "Tolvar 3.0");  // the store's name never reaches the caption
}

TEST_F(FrameTest, LayoutKeepsTheTreeInsideItsPaneAndTheSelectionPaneSized) {
  Start();
  // Two sizes show that the margins are kept on resizing and do not just fit the starting size.
  for (QSize size : {QSize(640, 400), QSize(900, 700)}) {
    frame->resize(size);
    QApplication::processEvents();
    const QRect tree = Tree()->geometry();
    EXPECT_EQ(tree.topLeft(), QPoint(5, 5));
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a pane 150
    // wide, a tree from column 5 to 144 leaves 150 - 144 - 1 = 5.
    EXPECT_EQ(OutLine()->width() - tree.right() - 1, 5);
    EXPECT_EQ(OutLine()->height() - tree.bottom() - 1, 5);
    QWidget* view = View(kOutBox);
    // The view starts on the row directly below the tool bar, with no gap or overlap.
    EXPECT_EQ(view->mapTo(Views(), QPoint(0, 0)).y(), Views()->OutBoxBar()->geometry().bottom() + 1);
    EXPECT_EQ(view->width(), Views()->width());
  }
  const QLabel* pane = frame->SelectionPane();
  // The width is measured from the unformatted pattern plus 30, so it does not depend on the
  // numbers shown.
  EXPECT_EQ(pane->width(), pane->fontMetrics().horizontalAdvance("%d of %d selected.") + 30);
  EXPECT_TRUE(pane->text().isEmpty());
}

}  // namespace
