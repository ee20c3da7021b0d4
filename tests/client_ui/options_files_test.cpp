// The File Locations page moving the address book: to a missing file, to a file that is no book, twice,
// after a save that fails, and without a book; the Browse chooser.
#include <QDir>
#include <QPushButton>

#include "data/addressbook.h"
#include "data/person.h"
#include "options_fixture.h"
#include "ui/filelocations.h"

namespace {

// Moves the address book by typing a path on the File Locations page and leaving it, which makes
// the page save the open book and then open the new path. SetUp leaves a book with one entry, Ann,
// saved in old.abk. The tests then compare the name in the registry, the entries in memory and the
// entries on disk, because a move that goes wrong can leave these three apart.
class FilesTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    registry.WriteString("Address Book", "FileName", Path("old.abk"));
    ASSERT_TRUE(book.Open("Address Book", "FileName"));
    AddPerson("Ann");
    ASSERT_TRUE(book.Save(Path("old.abk")));
  }
  // Changes only the open book; the file lacks the entry until the next save, which is how the
  // tests see whether a save took place.
  void AddPerson(const QString& name) {
    CPerson p;
    p.SetName(name);
    ASSERT_TRUE(book.AddEntry(&p, FALSE));
  }
  QStringList Names() {
    QStringList out;
    if (CObList* entries = book.GetEntries())
      for (const auto& ob : *entries) out << static_cast<const CPerson*>(ob.get())->GetName();
    return out;
  }
  // Reads the file itself and not the open book. A file that cannot be opened gives a marker, so
  // that it is not taken for a book without entries.
  static QStringList NamesIn(const QString& path) {
    QStringList out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {"<no file>"};
    const QByteArray bytes = f.readAll();
    const auto entries = CAddressBook::ReadEntries(std::string_view(bytes.constData(), bytes.size()));
    for (const auto& ob : *entries) out << static_cast<const CPerson*>(ob.get())->GetName();
    return out;
  }
  // Opens the sheet on File Locations with the book, types the path and leaves the page.
  int MoveTo(const QString& path) {
    // Later calls reuse the open sheet, because the page remembers the path last opened and
    // LeavingTwiceSavesToTheFileLastOpened depends on that.
    if (!sheet) {
      Open().SetAddressBook(&book);
      GoTo(kFiles);
    }
    SetText("BookPath", path);
    // The page that shows after the attempt to leave: kSubscriber if the move went through, kFiles
    // if the page held on.
    const int shown = GoTo(kSubscriber);
    GoTo(kFiles);
    return shown;
  }

  CAddressBook book;
};

TEST_F(FilesTest, AMissingFileKeepsTheEntriesUnmodified) {
  AddPerson("Bob");
  EXPECT_EQ(MoveTo(Path("new.abk")), kSubscriber);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(String("Address Book", "FileName"), Path("new.abk"));
  EXPECT_EQ(NamesIn(Path("old.abk")), (QStringList{"Ann", "Bob"})) << "saved where it was first";
  EXPECT_EQ(Names(), (QStringList{"Ann", "Bob"}));
  EXPECT_FALSE(book.IsModified());
  // The move takes over the path alone; the file appears with the next save.
  EXPECT_FALSE(QFile::exists(Path("new.abk")));
}

TEST_F(FilesTest, AFileThatIsNoBookGoesBackToThePreviousOne) {
  WriteAll(Path("junk.abk"), "not an address book at all");
  EXPECT_EQ(MoveTo(Path("junk.abk")), kSubscriber);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "This file is not a valid Tolvar 3 Address Book!\n");
  EXPECT_EQ(boxes[1].caption, "Error");
  // The stored name goes back together with the open book, so the two do not end up naming
  // different files.
  EXPECT_EQ(String("Address Book", "FileName"), Path("old.abk"));
  EXPECT_EQ(book.GetPathName(), Path("old.abk"));
  EXPECT_EQ(Names(), QStringList{"Ann"});
  EXPECT_EQ(ReadAll(Path("junk.abk")), "not an address book at all");
}

TEST_F(FilesTest, LeavingTwiceSavesToTheFileLastOpened) {
  ASSERT_EQ(MoveTo(Path("new.abk")), kSubscriber);
  AddPerson("Cy");  // a change after the move
  // The same path again still counts as leaving the page, so the book is saved: Cy goes to
  // new.abk, and old.abk keeps only Ann.
  ASSERT_EQ(MoveTo(Path("new.abk")), kSubscriber);
  EXPECT_EQ(NamesIn(Path("new.abk")), (QStringList{"Ann", "Cy"}));
  EXPECT_EQ(NamesIn(Path("old.abk")), QStringList{"Ann"});
  EXPECT_EQ(sheet->Files()->OldBookPath(), Path("new.abk"));
}

TEST_F(FilesTest, AFailedSaveShowsItsErrorAndStays) {
  ASSERT_TRUE(QDir().mkpath(Path("gone")));
  registry.WriteString("Address Book", "FileName", Path("gone/book.abk"));
  ASSERT_TRUE(book.Open("Address Book", "FileName"));
  AddPerson("Dee");
  // The directory is removed after the book was opened there, so the save has nowhere to write and
  // fails.
  ASSERT_TRUE(QDir(Path("gone")).removeRecursively());
  EXPECT_EQ(MoveTo(Path("old.abk")), kFiles);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("Cannot save")) << boxes[0].text.toStdString();
  EXPECT_EQ(String("Address Book", "FileName"), Path("gone/book.abk"));
  // Opening old.abk would have left Ann alone; Dee is still there, so the unsaved change survived.
  EXPECT_EQ(Names(), (QStringList{"Ann", "Dee"})) << "not reopened";
  EXPECT_TRUE(book.IsModified());
}

// The sheet is given no book here, so OK stores the typed name and the fixture's own book stays
// where it was.
TEST_F(FilesTest, WithoutABookOnlyTheNameIsWritten) {
  Open();
  GoTo(kFiles);
  SetText("BookPath", Path("elsewhere.abk"));
  sheet->accept();
  EXPECT_EQ(String("Address Book", "FileName"), Path("elsewhere.abk"));
  EXPECT_EQ(book.GetPathName(), Path("old.abk"));
  EXPECT_FALSE(QFile::exists(Path("elsewhere.abk")));
}

TEST_F(FilesTest, BrowseReadsBackFirstAndPutsTheChoiceInTheField) {
  AddPerson("Eve");
  Open().SetAddressBook(&book);
  GoTo(kFiles);
  QString title, start, filter;
  // Takes the place of the file chooser, keeps what it was asked for and returns a choice at once.
  sheet->Files()->SetBrowser([&](QWidget*, const QString& t, const QString& s, const QString& f) {
    title = t, start = s, filter = f;
    return Path("chosen.abk");
  });
  Field<QPushButton>("Browse")->click();
  EXPECT_EQ(title, "Address Book");
  EXPECT_EQ(start, Path("old.abk"));
  EXPECT_EQ(filter, "Address Books (*)");
  EXPECT_EQ(NamesIn(Path("old.abk")), (QStringList{"Ann", "Eve"})) << "read back before the chooser";
  EXPECT_EQ(Text("BookPath"), Path("chosen.abk"));
}

}  // namespace
