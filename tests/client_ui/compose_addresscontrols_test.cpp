// The recipient entry and the address list box on real widgets: completion, cycling, what Enter hands over,
// the rows' texts, and Delete.
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "compose_fixture.h"
#include "ui/addresslistbox.h"

namespace {

class AddressEditTest : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    edit.SetOwner(&sink);
    edit.show();
    edit.setFocus();
  }
  // The entry's text with its selected part in brackets.
  QString Shown() const {
    QString t = edit.text();
    if (!edit.hasSelectedText()) return t;
    return t.left(edit.selectionStart()) + u'[' + edit.selectedText() + u']' + t.mid(edit.selectionEnd());
  }
  void Keys(const QString& keys) {
    for (QChar c : keys) {
      if (c == u'\b')
        QTest::keyClick(&edit, Qt::Key_Backspace);
      else if (c == u'v')
        QTest::keyClick(&edit, Qt::Key_Down);
      else if (c == u'^')
        QTest::keyClick(&edit, Qt::Key_Up);
      else
        QTest::keyClicks(&edit, QString(c));
    }
  }

  CollectingSink sink;
  CAddressEdit edit;
};

TEST_F(AddressEditTest, TypingCompletesAndArrowsCycle) {
  OpenBook(kThreeNames);
  struct Case {
    const char* keys;  // \b Backspace, v Down, ^ Up
    const char* shown;
  } cases[] = {
      {"a", "A[lan]"},
      {"al", "Al[an]"},
      {"ali", "ali[ce]"},
      {"ali\b", "Al[an]"},
      {"alx", "Alx"},   // nothing continues it: the x replaces the completed tail
      {"B", "B[ob]"},
      {"z", "z"},
      {"aliv", "[Bob]"},  // Down after alice
      {"v", "[Alan]"},
      {"v^", "[Bob]"},   // Up from the first entry gives the last
      {"vvvv", "[Alan]"},  // past the end starts again at the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    edit.clear();
    edit.SetBook(book.get());
    Keys(QString::fromLatin1(c.keys));
    EXPECT_EQ(Shown(), c.shown);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AddressEditTest, WithoutEntriesNothingCompletesOrCycles) {
  struct Case {
    const char* name;
    bool failedBook;
  } cases[] = {{"no book", false}, {"book that failed to load", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    edit.clear();
    sink.offered.clear();
    if (c.failedBook) {
      WriteAll(Path("Address Book"), "not an archive");
      AppProfile().WriteString(kSectionAddressBook, kEntryFileName, Path("Address Book"));
      book = std::make_unique<CAddressBook>();
      book->Open(kSectionAddressBook, kEntryFileName);
      ASSERT_EQ(book->GetEntries(), nullptr);
    }
    edit.SetBook(c.failedBook ? book.get() : nullptr);
    Keys("al");
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(Shown(), "al");
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(sink.offered.size(), 1u);
    EXPECT_EQ(sink.offered[0].GetType(), 1);
    EXPECT_EQ(sink.offered[0].GetAddress(), "al");
    // A book whose file failed to load says so each time its entries are asked for.
    for (const Box& b : boxes) {
      EXPECT_EQ(b.text, "Invalid address book file.\n");
      EXPECT_EQ(b.caption, "Invalid File");
    }
    EXPECT_EQ(boxes.size(), c.failedBook ? 4u : 0u);
  }
}

TEST_F(AddressEditTest, EnterHandsOverTheChosenAddresses) {
  OpenBook({
      {"Carol", CPerson::kIndividual, {{1, "5550100"}}},
      {"Dave", CPerson::kIndividual, {{1, "5550200"}, {3, "dave@example.com"}}},
      {"Empty", CPerson::kIndividual, {}},
      {"Team", CPerson::kList, {{1, "5550301"}, {2, "5550302"}, {1, "5550303"}}},
      {"Zed", CPerson::kIndividual, {{3, "mail@zed.example", "EM", 160}}},
  });
  struct Case {
    const char* name;
    const char* keys;
    int menuChoice;                    // -1 dismisses the menu
    std::vector<const char*> offered;  // addresses handed over, in order
    const char* left;                  // the entry's text afterwards
  } cases[] = {
      {"one address", "ca", -1, {"5550100"}, ""},
      {"address list", "te", -1, {"5550301", "5550302", "5550303"}, ""},
      {"individual, menu chosen", "da", 1, {"dave@example.com"}, ""},
      {"individual, menu dismissed", "da", -1, {}, "Dave"},
      {"entry without addresses", "em", -1, {}, "Empty"},
      {"unknown text", "5559999", -1, {"5559999"}, ""},
      {"empty", "", -1, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit.clear();
    edit.SetBook(book.get());
    sink.offered.clear();
    menuItems.clear();
    ChooseFromMenu(edit, c.menuChoice);
    Keys(QString::fromLatin1(c.keys));
    QTest::keyClick(&edit, Qt::Key_Return);
    std::vector<std::string> offered;
    for (const CAddress& a : sink.offered) offered.push_back(a.GetAddress().toStdString());
    EXPECT_EQ(offered, std::vector<std::string>(c.offered.begin(), c.offered.end()));
    EXPECT_EQ(edit.text(), c.left);
    if (QString::fromLatin1(c.name).startsWith("individual")) {
      EXPECT_EQ(menuItems, (QStringList{"5550200", "dave@example.com"}));
      EXPECT_EQ(menuIcons, 2);
      EXPECT_EQ(menuAt, edit.mapToGlobal(edit.rect().bottomLeft()));
    } else {
      EXPECT_TRUE(menuItems.isEmpty());
    }
  }
  // Typed text the book holds as an address goes with that address's type, usage code and length.
  edit.SetBook(book.get());
  sink.offered.clear();
  Keys("mail@zed.example");
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(sink.offered.size(), 1u);
  EXPECT_EQ(sink.offered[0].GetType(), 3);
  EXPECT_EQ(sink.offered[0].GetUsageCode(), "EM");
  EXPECT_EQ(sink.offered[0].GetMaxLength(), 160);
  // Matching is exact: another case is a plain PIN address with the default length.
  sink.offered.clear();
  edit.setText("MAIL@zed.example");
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(sink.offered.size(), 1u);
  EXPECT_EQ(sink.offered[0].GetType(), 1);
  EXPECT_EQ(sink.offered[0].GetMaxLength(), 500);
}

// A refused copy is the sender's to free (the sanitizers see a leak otherwise); the text still goes.
TEST_F(AddressEditTest, ARefusedAddressIsFreedAndTheTextCleared) {
  OpenBook(kThreeNames);
  edit.SetBook(book.get());
  sink.take = false;
  Keys("al");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(sink.offered.size(), 1u);
  EXPECT_TRUE(sink.taken.empty());
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(edit.Current(), nullptr);
}

// Without a scripted menu the entry opens a real popup menu, with each address's type picture.
TEST_F(AddressEditTest, TheMenuIsARealPopupAtTheEntrysBottomLeft) {
  OpenBook({{"Dave", CPerson::kIndividual, {{1, "5550200"}, {3, "dave@example.com"}}}});
  edit.SetBook(book.get());
  for (bool choose : {false, true}) {
    SCOPED_TRACE(choose);
    sink.offered.clear();
    QPoint at;
    QStringList items;
    int icons = 0;
    QTimer::singleShot(20, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      at = menu->pos();
      for (QAction* a : menu->actions()) {
        items << a->text();
        // An icon whose key colour shows through, not a coloured square.
        icons += !a->icon().isNull() && qAlpha(a->icon().pixmap(16).toImage().pixel(0, 0)) == 0;
      }
      if (choose) {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        QTest::keyClick(menu, Qt::Key_Escape);
      }
    });
    Keys("da");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(items, (QStringList{"5550200", "dave@example.com"}));
    EXPECT_EQ(icons, 2);
    EXPECT_EQ(at, edit.mapToGlobal(edit.rect().bottomLeft()));
    if (choose) {
      ASSERT_EQ(sink.offered.size(), 1u);
      EXPECT_EQ(sink.offered[0].GetAddress(), "dave@example.com");
      EXPECT_EQ(edit.text(), "");
    } else {
      EXPECT_TRUE(sink.offered.empty());
      EXPECT_EQ(edit.text(), "Dave");
    }
    edit.clear();
  }
}

class AddressListBoxTest : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    OpenBook({{"Carol", CPerson::kIndividual, {{1, "5550100", "", 240}}}});
    for (const BookAddress& a : std::vector<BookAddress>{{1, "5550100", "", 240}, {2, "5557777", "", 1000}, {3, "x@y.z", "", 80}})
      list.AddTail(MakeAddress(a));
    box.SetBook(book.get());
    for (const auto& ob : list) box.AddItem({"To:", static_cast<CAddress*>(ob.get()), &list});
    box.resize(240, 120);
    box.show();
    box.setFocus();
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < box.GetCount(); ++i) rows << box.GetText(i);
    return rows;
  }
  QStringList ListAddresses() const {
    QStringList out;
    for (const auto& ob : list) out << static_cast<const CAddress*>(ob.get())->GetAddress();
    return out;
  }

  CObList list;
  CAddressListBox box;
};

TEST_F(AddressListBoxTest, RowsShowNamesTheBookKnows) {
  EXPECT_EQ(Rows(), (QStringList{"To: Carol (5550100)", "To: 5557777", "To: x@y.z"}));
  box.SetShowNames(false);
  EXPECT_EQ(Rows(), (QStringList{"To: 5550100", "To: 5557777", "To: x@y.z"}));
  box.SetShowNames(true);
  box.SetBook(nullptr);
  EXPECT_EQ(Rows(), (QStringList{"To: 5550100", "To: 5557777", "To: x@y.z"}));
  // Rows are the font's height.
  EXPECT_EQ(box.visualRect(box.model()->index(1, 0)).height(), box.fontMetrics().height());
  box.grab().save("/tmp/shots/addresslistbox.png");
}

// Each row: the type picture with its background colour left out, then the text; a selected row's text
// is inverted.
TEST_F(AddressListBoxTest, RowsArePaintedWithPictureAndInvertedSelection) {
  ASSERT_TRUE(box.SetCurSel(1));
  QApplication::processEvents();
  const QImage shot = box.viewport()->grab().toImage();
  const int h = box.fontMetrics().height();
  const QColor base = box.palette().color(QPalette::Base);
  const QRect row0 = box.visualRect(box.model()->index(0, 0));
  const QRect row1 = box.visualRect(box.model()->index(1, 0));
  const QRect row3 = QRect(row1.left(), row1.bottom() + 2 * h, row1.width(), h);  // below the rows
  auto at = [&](const QRect& r, int x) { return shot.pixelColor(r.left() + x, r.top() + h / 2).rgb(); };
  const QRgb inverted = QColor(255 - base.red(), 255 - base.green(), 255 - base.blue()).rgb();
  EXPECT_EQ(shot.pixelColor(row0.topLeft()).rgb(), base.rgb());  // the picture's own background is not drawn
  EXPECT_NE(at(row0, h / 2), base.rgb());                         // but the picture is
  EXPECT_EQ(at(row0, row0.width() - 3), base.rgb());              // unselected text background
  EXPECT_EQ(at(row1, row1.width() - 3), inverted);                // selected: inverted
  EXPECT_NE(at(row1, h / 2), inverted);                           // the picture is not inverted
  EXPECT_EQ(at(row3, 5), base.rgb());
  box.grab().save("/tmp/shots/addresslistbox-selected.png");
}

TEST_F(AddressListBoxTest, DeleteRemovesTheSelectedAddressFromItsList) {
  QSignalSpy deleted(&box, &CAddressListBox::AddressDeleted);
  QTest::keyClick(&box, Qt::Key_Delete);  // nothing selected
  EXPECT_EQ(box.GetCount(), 3);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(deleted.count(), 0);

  ASSERT_TRUE(box.SetCurSel(1));
  QTest::keyClick(&box, Qt::Key_Delete);
  EXPECT_EQ(ListAddresses(), (QStringList{"5550100", "x@y.z"}));
  EXPECT_EQ(Rows(), (QStringList{"To: Carol (5550100)", "To: x@y.z"}));
  EXPECT_EQ(box.GetCurSel(), 1);  // the same index
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted[0][0].toInt(), 1000);

  QTest::keyClick(&box, Qt::Key_Delete);
  EXPECT_EQ(ListAddresses(), (QStringList{"5550100"}));
  EXPECT_EQ(box.GetCurSel(), 0);  // the one before, the last row being gone
  EXPECT_EQ(deleted[1][0].toInt(), 80);
}

// A row whose address has already left its list is only taken off the screen by its owner.
TEST_F(AddressListBoxTest, DeleteLeavesARowWhoseAddressIsNotInItsList) {
  CObList other;
  other.AddTail(MakeAddress({1, "5550999"}));
  box.AddItem({"Reply:", static_cast<CAddress*>(other.begin()->get()), &list});
  ASSERT_TRUE(box.SetCurSel(3));
  QTest::keyClick(&box, Qt::Key_Delete);
  EXPECT_EQ(box.GetCount(), 4);
  EXPECT_EQ(other.GetCount(), 1u);
  EXPECT_EQ(list.GetCount(), 3u);
}

}  // namespace
