// The address-book dialog's commands on the real trees: Insert List and Insert Address, the Delete table by
// the focused tree, Edit with renames that would lose an entry, and a read-only book.
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>

#include "abook_fixture.h"
#include "data/profile.h"

namespace {

// The first pass leaves "Address List" in the book, so the second finds that name taken and
// proposes "Address List 1". Each pass looks for the label editor through the focus widget, which
// works because Open has already made the dialog the active window.
TEST_F(AbookTest, InsertListTwiceNamesThemAndOpensEachLabel) {
  Fill({"Ann: 12345"});
  Open();
  for (const QString name : {"Address List", "Address List 1"}) {
    SCOPED_TRACE(name.toStdString());
    dialog->OnCommand(40002);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the new list's label is open for editing";
    EXPECT_EQ(editor->text(), name);
    EXPECT_EQ(Right()->currentItem()->text(0), name);
    EXPECT_TRUE(Right()->currentItem()->isExpanded());
    EXPECT_EQ(Entry(name)->GetFlags(), 0u) << "expanded and selected by the program, not the user";
    // Escape closes the editor with the proposed name unchanged; the next pass depends on that
    // name being in the book.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Escape ends the edit, not the dialog";
  }
  // The star is only the fixture's mark for a list and takes no part in the order. The names alone
  // are compared, so both lists come before Ann.
  EXPECT_EQ(Book(), (QStringList{"*Address List:", "*Address List 1:", "Ann: 12345"}));
  EXPECT_TRUE(book.IsModified());
}

TEST_F(AbookTest, TheNewListsLabelTypedOverNamesIt) {
  Open();
  dialog->OnCommand(40002);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  // With everything selected the typed text replaces the proposed name instead of being added to
  // it.
  editor->selectAll();
  QTest::keyClicks(editor, "Friends");
  QTest::keyClick(editor, Qt::Key_Return);
  // The tree is rebuilt only after the editor has closed, so its labels are waited for, not read
  // at once after Return.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Labels(Right()) == QStringList{"Friends"}; }));
  EXPECT_EQ(Book(), QStringList{"*Friends:"});
  EXPECT_EQ(Labels(Right()), QStringList{"Friends"});
}

// The selected address is the second one, 222, yet 333 lands before 111: the position of the
// selected address within its individual does not matter.
TEST_F(AbookTest, InsertAddressOnAnIndividualsAddressGoesToTheHeadOfItsList) {
  Fill({"Ann: 111 222"});
  // A collapsed entry has no child items, so without this flag Find would return null for Ann's
  // second address.
  Entry("Ann")->SetFlags(CPerson::kFlagExpanded);
  Open();
  Select(Left(), Find(Left(), "Ann", 1));
  addressScript.push_back(Answer(1, "333"));
  dialog->OnCommand(40003);
  EXPECT_EQ(Book(), QStringList{"Ann: 333 111 222"});
  EXPECT_EQ(Labels(Left()), (QStringList{"Ann", "  333", "  111", "  222"}));
  EXPECT_TRUE(book.IsModified());
}

TEST_F(AbookTest, InsertAddressIntoAListIsSavedWithTheBook) {
  Fill({"Ann: 111", "*Team:"});
  Open();
  Select(Right(), Find(Right(), "Team"));
  // This step only runs inside the command further down, so the length written to the profile
  // after it is already there when the new address is made.
  addressScript.push_back([](CAddress& a) {
    EXPECT_EQ(a.GetMaxLength(), 240) << "from DefMsgLen";
    a.SetAddress("777");
    return true;
  });
  AppProfile().WriteInt(kSectionAddressBook, kEntryDefMsgLen, 240);
  dialog->OnCommand(40003);
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "*Team: 777"}));
  EXPECT_TRUE(book.IsModified());
  EXPECT_TRUE(Find(Right(), "Team")->isExpanded());
  ASSERT_TRUE(book.Save(Path("book")));
  // A separate program reads the saved file, so the check does not rest on the book in memory.
  QProcess dump;
  dump.start(QStringLiteral(PAGDUMP_PATH), {Path("book")});
  ASSERT_TRUE(dump.waitForFinished());
  EXPECT_TRUE(dump.readAllStandardOutput().contains("777"));
}

// Covers both ways of adding nothing: the first run is confirmed with an empty text, the second is
// cancelled. The count of two runs shows that the address dialog did open each time.
TEST_F(AbookTest, InsertAddressWithAnEmptyTextOrCancelAddsNothing) {
  Fill({"Ann: 111"});
  Open();
  Select(Left(), Find(Left(), "Ann"));
  addressScript.push_back(Answer(1, ""));
  dialog->OnCommand(40003);
  // Found and selected again, so the second command does not depend on what the first left current
  // or focused in the tree.
  Select(Left(), Find(Left(), "Ann"));
  dialog->OnCommand(40003);  // the script has run out: Cancel
  EXPECT_EQ(addressRuns, 2);
  EXPECT_EQ(Book(), QStringList{"Ann: 111"});
  EXPECT_FALSE(book.IsModified());
  EXPECT_TRUE(Find(Left(), "Ann")->isExpanded()) << "the entry shows expanded all the same";
}

// Address 111 stands in Ann, Team and Two, which tells the kinds of Delete apart. Deleted under
// Ann it goes from both lists as well; deleted under Team it stays with Ann and in Two. Deleting
// Ann takes 111 and 222 out of the lists, and Two stays in the book although it is then empty.
TEST_F(AbookTest, DeleteWorksOnTheFocusedTree) {
  struct Case {
    const char* name;
    bool listTree;
    QString top;
    int child;  // -1: the entry itself
    QStringList after;
  } const cases[] = {
      {"an individual's address leaves every list", false, "Ann", 0,
       {"Ann: 222", "Bob: 333", "*Team: 333", "*Two: 222"}},
      {"a list's member leaves only that list", true, "Team", 0,
       {"Ann: 111 222", "Bob: 333", "*Team: 333", "*Two: 111 222"}},
      {"an individual in two lists", false, "Ann", -1, {"Bob: 333", "*Team: 333", "*Two:"}},
      {"a list", true, "Two", -1, {"Ann: 111 222", "Bob: 333", "*Team: 111 333"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the fixture's book, so it is emptied first. Fill then clears the modified
    // flag, and the check after the key press speaks for this case alone.
    book.GetEntries()->RemoveAll();
    Fill({"Ann: 111 222", "Bob: 333", "*Team: 111 333", "*Two: 111 222"});
    // The cases with child 0 need child items, which exist only under expanded entries. Two is
    // deleted only as a whole and can stay collapsed.
    for (const char* name : {"Ann", "Team"}) Entry(name)->SetFlags(CPerson::kFlagExpanded);
    Open();
    // The two trees are different classes, so one branch is cast to give the conditional a common
    // pointer type.
    QTreeWidget* tree = c.listTree ? static_cast<QTreeWidget*>(Right()) : Left();
    Select(tree, Find(tree, c.top, c.child));
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Book(), c.after);
    EXPECT_TRUE(book.IsModified());
    // The dialog works on the book by pointer, so it is closed before the next pass empties the
    // entries it shows.
    dialog.reset();
  }
}

TEST_F(AbookTest, DeleteWithTheFocusElsewhereDoesNothing) {
  Fill({"Ann: 111", "*Team: 111"});
  Open();
  // Sets the current item without going through Select, which would also focus the tree. Ann is
  // thus current while the focus is elsewhere, and only the focus can explain why the commands do
  // nothing.
  Left()->setCurrentItem(Find(Left(), "Ann"));
  auto* other = new QLineEdit(dialog.get());  // a control of the dialog that is no tree
  dialog->layout()->addWidget(other);
  other->show();
  other->setFocus();
  // Without this precondition the test could fail or pass for reasons unrelated to the focus.
  ASSERT_EQ(QApplication::focusWidget(), other);
  dialog->OnCommand(40004);
  dialog->OnCommand(32794);
  dialog->OnCommand(40003);
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "*Team: 111"}));
  EXPECT_EQ(personRuns + addressRuns, 0);
}

// Names clash without regard to case. A list may not take a used name at all. An individual may
// not take the name of one that already holds its first address; otherwise the two are merged, as
// when Bob becomes "Ann" with 999 and Ann ends with 111 222 999. A refused name costs one message
// box, but the edited addresses are kept: Two stays "Two" and still gets 999.
TEST_F(AbookTest, EditRenamesThatWouldLoseAnEntryKeepTheOldName) {
  // Builds a step for the person dialog that replaces both the name and the whole address list.
  // The arguments are captured by value because the step runs long after this call has returned.
  auto edit = [](QString name, QStringList addresses) {
    return [name, addresses](CPerson& p) {
      p.SetName(name);
      p.Addresses().RemoveAll();
      for (const QString& a : addresses) p.Addresses().AddTail(std::make_unique<CAddress>(1, a));
      return true;
    };
  };
  struct Case {
    const char* name;
    QString top;
    bool listTree;
    std::function<bool(CPerson&)> edit;
    QStringList after;
    size_t boxes;
  } const cases[] = {
      {"a list given a taken name", "Two", true, edit("team", {"999"}),
       {"Ann: 111 222", "Bob: 111", "*Team: 111", "*Two: 999"}, 1},
      {"an individual given the name of one that has its first address", "Bob", false, edit("ann", {"111", "555"}),
       {"Ann: 111 222", "Bob: 111 555", "*Team: 111", "*Two:"}, 1},
      {"an individual given the name of one without its first address", "Bob", false, edit("Ann", {"999"}),
       {"Ann: 111 222 999", "*Team: 111", "*Two:"}, 0},
      {"a free name moves the entry", "Ann", false, edit("Zed", {"111", "222"}),
       {"Bob: 111", "*Team: 111", "*Two:", "Zed: 111 222"}, 0},
      {"addresses changed, the name kept", "Ann", false, edit("Ann", {"111"}),
       {"Ann: 111", "Bob: 111", "*Team: 111", "*Two:"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book.GetEntries()->RemoveAll();
    // Boxes pile up in the fixture, so they are cleared to let each case count its own.
    boxes.clear();
    Fill({"Ann: 111 222", "Bob: 111", "*Team: 111", "*Two:"});
    Open();
    QTreeWidget* tree = c.listTree ? static_cast<QTreeWidget*>(Right()) : Left();
    Select(tree, Find(tree, c.top));
    personScript.push_back(c.edit);
    dialog->OnCommand(32794);
    EXPECT_EQ(Book(), c.after);
    EXPECT_EQ(boxes.size(), c.boxes);
    EXPECT_TRUE(book.IsModified());
    dialog.reset();
  }
}

TEST_F(AbookTest, EditOnAnAddressEditsThatAddressItself) {
  Fill({"Ann: 111 222", "*Team: 111"});
  Entry("Ann")->SetFlags(CPerson::kFlagExpanded);
  Open();
  Select(Left(), Find(Left(), "Ann", 1));
  // Taken before the edit so that the step can compare pointers: the editor must receive the
  // book's own address object, not a copy.
  const CAddress* second = Entry("Ann")->GetAddresses()->At<CAddress>(1);
  addressScript.push_back([second](CAddress& a) {
    EXPECT_EQ(&a, second);
    a.SetAddress("999");
    return true;
  });
  dialog->OnCommand(32794);
  EXPECT_EQ(Book(), (QStringList{"Ann: 111 999", "*Team: 111"}));
  EXPECT_EQ(Labels(Left()), (QStringList{"Ann", "  111", "  999"}));
  EXPECT_TRUE(book.IsModified());
}

TEST_F(AbookTest, AReadOnlyBookOnlyPrints) {
  Fill({"Ann: 111", "*Team: 111"});
  ASSERT_TRUE(book.Save(Path("ro.abk")));
  AppProfile().WriteString(kSectionAddressBook, kEntryFileName, Path("ro.abk"));
  // The fixture's CanAccess refuses write access once this is set, so the file is saved before it
  // and the book opened again after it.
  book.readOnly = true;
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  ASSERT_TRUE(book.IsReadOnly());
  Open();
  int printed = 0;
  // Counting the call shows that Print got as far as choosing a printer; returning false stops it
  // there, so nothing is printed.
  dialog->SetPrinterChooser([&](QPrinter&) {
    ++printed;
    return false;
  });
  Select(Left(), Find(Left(), "Ann"));
  // Both steps would be accepted if an editor opened, so an editing command that slipped through
  // would show in the run counters.
  personScript.push_back([](CPerson&) { return true; });
  addressScript.push_back(Answer(1, "5"));
  // Runs the editing commands together with 32805, the one that prints.
  for (int id : {40001, 40002, 40003, 32794, 40004, 32805}) dialog->OnCommand(id);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(personRuns + addressRuns, 0);
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "*Team: 111"}));
  // Editing a label in place would be another way to change the book, so it has to be closed too.
  EXPECT_FALSE(Find(Left(), "Ann")->flags() & Qt::ItemIsEditable);
  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), Left()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Left()->viewport(), &right);
  EXPECT_TRUE(menus.empty()) << "no context menu";
}

TEST_F(AbookTest, MenuBarAndContextMenuCarryTheCommands) {
  Fill({"Ann: 111"});
  Open();
  // Flattens the menu bar into one list: each menu's title, then its items indented by two blanks.
  QStringList bar;
  for (QAction* menu : dialog->Menu()->actions()) {
    bar << menu->text();
    for (QAction* item : menu->menu()->actions()) bar << "  " + item->text();
  }
  EXPECT_EQ(bar, (QStringList{"&File", "  &Print", "&Insert", "  &Individual", "  &List", "  &Address", "&Edit",
                              "  &Edit", "  &Delete"}));
  // The fixture's menu runner reads this while the menu is shown, so it has to be set before the
  // event is sent.
  menuPick = 0;  // Add Individual
  personScript.push_back([](CPerson& p) {
    p.SetName("Cy");
    return true;
  });
  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), Left()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Left()->viewport(), &right);
  ASSERT_EQ(menus.size(), 1u);
  // The empty strings are the separators, which are actions without text.
  EXPECT_EQ(menus[0], (QStringList{"Add &Individual", "Add &List", "Add &Address", "", "&Edit", "&Delete", "",
                                   "&Print"}));
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "Cy:"}));
}

}  // namespace
