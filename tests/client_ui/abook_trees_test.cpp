// The two trees: order and kinds, expand buttons, the picture kept in the records' flags across a reopen,
// list members' labels, label edits in place, and the drag of an address onto a list.
#include <QLineEdit>

#include "abook_fixture.h"

namespace {

// Compared byte by byte, "C" would come before "b"; ignoring case, b stands between A and C, and
// crew before Team.
TEST_F(AbookTest, EntriesShowInCaseBlindOrderIndividualsLeftListsRight) {
  Fill({"b: 1", "A: 2", "C:", "*Team: 2", "*crew:"});
  Open();
  EXPECT_EQ(Labels(Left()), (QStringList{"A", "b", "C"}));
  EXPECT_EQ(Labels(Right()), (QStringList{"crew", "Team"}));
  EXPECT_EQ(Book(), (QStringList{"A: 2", "b: 1", "C:", "*crew:", "*Team: 2"})) << "the book itself is sorted";
  // A collapsed entry has no child items yet, so the button cannot depend on them. It is forced on
  // for b, which has an address, and left off for C and crew, which have none.
  EXPECT_EQ(Find(Left(), "b")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(Find(Left(), "C")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  EXPECT_EQ(Find(Right(), "crew")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// The trees sort and the renames clash by the book's own key, its upper-case Windows-1252 bytes, so a name
// the book would refuse is never let through and nothing is inserted twice.
TEST_F(AbookTest, NamesAreOrderedAndMatchedAsTheBookComparesThem) {
  // The underscore lies between the capital and the small letters. In upper case "ABC" comes
  // before "_X"; compared in lower case the two would change places.
  Fill({"_x: 2", "abc: 1", "*_foo:", "*Address List:"});
  Open();
  EXPECT_EQ(Labels(Left()), (QStringList{"abc", "_x"}));
  dialog->OnCommand(40002);
  // The focus is in the new list's label editor, and Escape ends the edit with the proposed name
  // kept.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(Labels(Right()), (QStringList{"Address List", "Address List 1", "_foo"}));

  // Two names Windows-1252 cannot tell apart: the rename is refused and the list kept.
  dialog.reset();
  book.GetEntries()->RemoveAll();
  Fill({"*Team: 2"});
  // The first list is renamed directly in its record, which frees the name "Team" for the second
  // Fill.
  Entry("Team")->SetName(QString::fromUtf8("\u0424"));  // Cyrillic capital EF: '?' in Windows-1252
  Fill({"*Team: 3"});
  CPerson* team = Entry("Team");
  // The record already carries its new name when RenameEntry is called, and the old one is passed
  // along. On a clash RenameEntry shows a box, puts the old name back and returns false.
  team->SetName(QString::fromUtf8("\u0416"));  // Cyrillic capital ZHE: '?' too
  EXPECT_FALSE(CAddressBookTree::RenameEntry(book, team, QStringLiteral("Team")));
  EXPECT_EQ(Book(), (QStringList{QString::fromUtf8("*\u0424: 2"), "*Team: 3"}));
  EXPECT_EQ(boxes.size(), 1u);
}

// Expansion and selection are kept in the flags of the records, not in the dialog, so a new dialog
// on the same book can restore them. Only the user's own clicks write the selected flag.
TEST_F(AbookTest, ExpandedAndSelectedStateSurvivesAReopen) {
  Fill({"Ann: 111 222", "Bob: 333", "Cy: 444"});
  Entry("Bob")->SetFlags(CPerson::kFlagExpanded);
  Open();
  EXPECT_EQ(Labels(Left()), (QStringList{"Ann", "Bob", "  333", "Cy"}));
  // The user expands Ann, collapses Bob and clicks Ann's second address.
  Find(Left(), "Ann")->setExpanded(true);
  Find(Left(), "Bob")->setExpanded(false);
  // Measured after Ann was expanded, because only then does the child exist and have a row to
  // click.
  const QRect row = Left()->visualItemRect(Find(Left(), "Ann", 1));
  // A real mouse click is needed here, as a selection made through setCurrentItem would not set
  // the flag.
  QTest::mouseClick(Left()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(Entry("Ann")->GetAddresses()->At<CAddress>(1)->GetFlags() & CVorData::kFlagSelected,
            DWORD{CVorData::kFlagSelected});
  QTest::mouseClick(Left()->viewport(), Qt::LeftButton, {}, Left()->visualItemRect(Find(Left(), "Cy")).center());
  EXPECT_FALSE(Entry("Ann")->GetAddresses()->At<CAddress>(1)->GetFlags() & CVorData::kFlagSelected)
      << "the item that lost the selection";
  EXPECT_TRUE(Entry("Cy")->GetFlags() & CVorData::kFlagSelected);
  // A selection made by the program leaves the flags alone.
  Left()->setCurrentItem(Find(Left(), "Bob"));
  EXPECT_FALSE(Entry("Bob")->GetFlags() & CVorData::kFlagSelected);
  dialog.reset();
  // Added while no dialog is open, so seeing 999 afterwards shows that the children are built anew
  // from the records.
  Entry("Ann")->GetAddresses()->AddTail(std::make_unique<CAddress>(1, "999"));
  Open();
  EXPECT_EQ(Labels(Left()), (QStringList{"Ann", "  111", "  222", "  999", "Bob", "Cy"}))
      << "expanded with fresh children, collapsed stays collapsed";
  // Bob was current when the dialog closed, but only Cy carries the flag, so Cy comes back.
  EXPECT_EQ(Left()->currentItem(), Find(Left(), "Cy"));
}

// Address 12345 is also Ann's, so the list shows it under her name with the number in brackets.
// Nobody owns 777, so it shows bare.
TEST_F(AbookTest, ListMembersShowTheirOwnersName) {
  Fill({"Ann: 12345", "*Team: 12345 777"});
  Entry("Team")->SetFlags(CPerson::kFlagExpanded);
  Open();
  EXPECT_EQ(Labels(Right()), (QStringList{"Team", "  Ann (12345)", "  777"}));
  EXPECT_FALSE(Find(Right(), "Team", 0)->flags() & Qt::ItemIsEditable) << "members are edited in their list";
  EXPECT_TRUE(Find(Right(), "Team")->flags() & Qt::ItemIsEditable);
}

// Only the first address of the renamed individual decides between refusal and merging. Ann's 111
// is somewhere in Bob's addresses, so "bob" is refused. Bob's first is 222, which Ann lacks, so
// "ann" merges the two and appends all his addresses, even the 111 she already has. Both clashes
// are found although the typed names differ in case.
TEST_F(AbookTest, LabelsEditedInPlace) {
  struct Case {
    const char* name;
    bool listTree;
    QString top;
    int child;
    QString typed;
    QStringList after;
    QStringList left;
  } const cases[] = {
      {"rename sorts elsewhere", false, "Ann", -1, "Zoe", {"Bob: 222 111", "*Team: 111", "Zoe: 111"}, {"Bob", "Zoe"}},
      {"rename onto one with its first address keeps the name", false, "Ann", -1, "bob",
       {"Ann: 111", "Bob: 222 111", "*Team: 111"}, {"Ann", "Bob"}},
      {"rename onto one without its first address merges", false, "Bob", -1, "ann",
       {"Ann: 111 222 111", "*Team: 111"}, {"Ann"}},
      {"a list renamed to a taken name keeps it", true, "Team", -1, "ann",
       {"Ann: 111", "Bob: 222 111", "*Team: 111"}, {"Ann", "Bob"}},
      {"an individual's address", false, "Ann", 0, "555",
       {"Ann: 555", "Bob: 222 111", "*Team: 111"}, {"Ann", "  555", "Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book.GetEntries()->RemoveAll();
    Fill({"Ann: 111", "Bob: 222 111", "*Team: 111"});
    // The case that edits an address needs its child item, which exists only while the entry is
    // expanded.
    if (c.child >= 0) Entry(c.top)->SetFlags(CPerson::kFlagExpanded);
    Open();
    QTreeWidget* tree = c.listTree ? static_cast<QTreeWidget*>(Right()) : Left();
    QTreeWidgetItem* item = Find(tree, c.top, c.child);
    Select(tree, item);
    tree->editItem(item);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The rebuild runs once the editor is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Book() == c.after && Labels(Left()) == c.left; }));
    EXPECT_TRUE(dialog->isVisible());
    // Repeats what was waited for, because a failed comparison prints both lists while a timed-out
    // wait says nothing about them.
    EXPECT_EQ(Book(), c.after);
    EXPECT_EQ(Labels(Left()), c.left);
    if (c.child >= 0) {
      // The lookup runs from the address back to its owner, so it shows that the edited address
      // was entered in the book's index and not just in Ann's record.
      EXPECT_EQ(book.LookupName(CAddress(1, c.typed)), "Ann (" + c.typed + ")") << "indexed under its owner";
    }
    dialog.reset();
  }
}

TEST_F(AbookTest, EscapeCancelsALabelEdit) {
  Fill({"Ann: 111"});
  Open();
  Left()->editItem(Find(Left(), "Ann"));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "xyz");
  QTest::keyClick(editor, Qt::Key_Delete);  // edits the label, never deletes the entry
  QTest::keyClick(editor, Qt::Key_Escape);
  // Lets any work put off until the editor closed run first, so that a late change to the book
  // would be seen here.
  QApplication::processEvents();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Book(), QStringList{"Ann: 111"});
  EXPECT_FALSE(book.IsModified());
}

// Dropping copies: the dragged individual keeps its addresses in every case. An individual with
// one address gives it at once, one with two brings up a menu to choose from, and one with none
// adds nothing. Dismissing the menu or dropping outside the lists also leaves the book as it was.
TEST_F(AbookTest, DroppingCopiesAnAddressIntoAList) {
  struct Case {
    const char* name;
    QString dragTop;
    int dragChild;
    QString target;  // "Team" or "Team/0" for its first member, "Ann" in the left tree
    int menuPick;
    QStringList after;
    size_t menus;
  } const cases[] = {
      {"an address onto a list goes to its head", "Ann", 1, "Team", -1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 222 900"}, 0},
      {"an address onto a member goes before it", "Ann", 0, "Team/0", -1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 111 900"}, 0},
      {"an individual with one address", "Bob", -1, "Team", -1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 333 900"}, 0},
      {"an individual with two, the second chosen", "Ann", -1, "Team", 1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 222 900"}, 1},
      {"an individual with two, the menu dismissed", "Ann", -1, "Team", -1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 900"}, 1},
      {"an individual without addresses", "Cy", -1, "Team", -1,
       {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 900"}, 0},
      {"onto no list", "Bob", -1, "Ann", -1, {"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 900"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book.GetEntries()->RemoveAll();
    // The menus and the icon count add up in the fixture, so they are reset to count this case
    // alone.
    menus.clear();
    seeThroughIcons = 0;
    Fill({"Ann: 111 222", "Bob: 333", "Cy:", "*Team: 900"});
    // Both are expanded so that Ann's addresses can be dragged and Team's first member can be the
    // target.
    for (const char* name : {"Ann", "Team"}) Entry(name)->SetFlags(CPerson::kFlagExpanded);
    Open();
    menuPick = c.menuPick;
    QTreeWidgetItem* target = c.target == "Ann" ? Find(Left(), "Ann")
                              : c.target == "Team" ? Find(Right(), "Team")
                                                   : Find(Right(), "Team", 0);
    // Calls the drop directly, without mouse events, so the table tests only what is copied and
    // where.
    const bool dropped = Left()->Drop(Find(Left(), c.dragTop, c.dragChild), target, QPoint(10, 10));
    EXPECT_EQ(Book(), c.after);
    // Drop returns true exactly when an address was added, so its result must agree with the
    // modified flag that Fill had cleared.
    EXPECT_EQ(book.IsModified(), dropped);
    EXPECT_EQ(menus.size(), c.menus);
    if (c.menus) {
      EXPECT_EQ(menus[0], (QStringList{"111", "222"}));
      // One for each of the two addresses: the menu runner counts an icon when its top left pixel
      // is fully transparent.
      EXPECT_EQ(seeThroughIcons, 2);
    }
    dialog.reset();
  }
}

// Plays a whole drag with mouse events sent to the left tree alone. It goes over the list, off it
// and back on before the release, so the highlight must follow the mouse both ways.
TEST_F(AbookTest, APressMoveReleaseDragsOntoTheHighlightedList) {
  Fill({"Ann: 111", "*Team: 900", "*Two:"});
  Open();
  QWidget* from = Left()->viewport();
  const QPoint start = Left()->visualItemRect(Find(Left(), "Ann")).center();
  // The left viewport gets the events for the whole drag, so the centre of Two in the right tree
  // is converted to the left viewport's coordinates, where it lies outside the widget.
  const QPoint over =
      from->mapFromGlobal(Right()->viewport()->mapToGlobal(Right()->visualItemRect(Find(Right(), "Two")).center()));
  // A point near the bottom of the left tree, which is not over the list tree.
  const QPoint outside = QPoint(from->width() / 2, from->height() - 2);
  // The event is built by hand so that it reports the left button as held during the move.
  auto move = [](QWidget* w, const QPoint& at) {
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  QTest::mousePress(from, Qt::LeftButton, {}, start);
  // Pressing alone starts nothing; the mouse must first move the start distance.
  EXPECT_EQ(Left()->DragImage(), nullptr);
  // Two pixels beyond the distance Qt asks for, so that this one move begins the drag.
  const QPoint begun = start + QPoint(QApplication::startDragDistance() + 2, 0);
  move(from, begun);
  ASSERT_TRUE(Left()->Dragging());
  // The picture shows the item under the mouse, its hot spot at (8, 8), and follows it.
  const CDragPicture* picture = Left()->DragImage();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isVisible());
  EXPECT_TRUE(picture->isWindow());
  EXPECT_GT(picture->width(), 16);
  EXPECT_EQ(picture->pos(), from->mapToGlobal(begun) - QPoint(8, 8));
  EXPECT_FALSE(Left()->window()->isAncestorOf(picture));
  move(from, over);
  EXPECT_EQ(picture->pos(), from->mapToGlobal(over) - QPoint(8, 8));
  EXPECT_EQ(Right()->DropHighlight(), Find(Right(), "Two"));
  // Leaving the list tree has to clear the highlight, or a release out here would seem to have a
  // target.
  move(from, outside);
  EXPECT_EQ(Right()->DropHighlight(), nullptr);
  move(from, over);
  QTest::mouseRelease(from, Qt::LeftButton, {}, over);
  EXPECT_FALSE(Left()->Dragging());
  EXPECT_EQ(Left()->DragImage(), nullptr);
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "*Team: 900", "*Two: 111"}));
  EXPECT_EQ(Labels(Right()), (QStringList{"Team", "Two"})) << "the flags alone decide what the rebuild expands";
  // Two had no children before the drop, so expanding it now shows the member that was copied in,
  // under its owner's name.
  Find(Right(), "Two")->setExpanded(true);
  EXPECT_EQ(Labels(Right()), (QStringList{"Team", "Two", "  Ann (111)"}));
  EXPECT_EQ(Right()->DropHighlight(), nullptr);
  // Released outside the list tree: nothing.
  QTest::mousePress(from, Qt::LeftButton, {}, start);
  move(from, start + QPoint(QApplication::startDragDistance() + 2, 0));
  move(from, outside);
  QTest::mouseRelease(from, Qt::LeftButton, {}, outside);
  // The second drag was released over no list, so Two still holds a single 111.
  EXPECT_EQ(Book(), (QStringList{"Ann: 111", "*Team: 900", "*Two: 111"}));
}

}  // namespace
