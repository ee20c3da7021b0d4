// The message store: naming an unnamed store, saving without asking, opening, the address book it owns,
// the replacement of files and the list locks.
#include <stdexcept>
#include <thread>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/atomicfile.h"
#include "data/compoundfile.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "golden.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"

namespace {

class MessageStoreTest : public ClientTest {};

// Closes a store under different PIN settings, address books and paths, and checks the one file
// that this writes.
TEST_F(MessageStoreTest, NamingAndSavePolicy) {
  struct Case {
    const char* name;
    std::optional<QString> pin;     // "Subscriber"/"Pin"; nullopt: absent
    QString bookName;               // an individual with the two-way PIN 12345, when not empty
    QString path;                   // the store's path before closing, relative to the folder
    bool modified;
    QString savedAs;                // the file written, relative to the folder
  };
  // A store without a path is named from the PIN: "Ann (12345) Messages.pag" when the book has an
  // entry for it, "5551234 Messages.pag" when not. A path that is set gets ".pag" unless it
  // already ends in lower-case "pag", so "Xpag" stays and "X.PAG" becomes "X.PAG.pag". Separators
  // and control characters turn into underscores, but dots stay. The literal with \x01 is split
  // because a c right after it would be read as one more hex digit.
  const Case cases[] = {
      {"no PIN setting", std::nullopt, "", "", false, "Tolvar Messages.pag"},
      {"PIN not in the book", "5551234", "", "", true, "5551234 Messages.pag"},
      {"PIN in the book", "12345", "Ann", "", false, "Ann (12345) Messages.pag"},
      {"empty PIN", "", "", "", false, ".pag"},
      {"upper-case extension", "12345", "", "X.PAG", false, "X.PAG.pag"},
      {"lower-case extension", "12345", "", "X.pag", false, "X.pag"},
      {"ends in pag without a dot", "12345", "", "Xpag", false, "Xpag"},
      {"no extension", "12345", "", "Store", true, "Store.pag"},
      {"separators in the entry's name", "12345", "../up/x\\y", "", false, ".._up_x_y (12345) Messages.pag"},
      {"control characters in the name", "12345", "a\nb\x01" "c", "", false, "a_b_c (12345) Messages.pag"},
      {"separator in the PIN", "12/34", "", "", false, "12_34 Messages.pag"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case, so that the listing below shows only what this case
    // wrote.
    QDir folder(dir.filePath(QString::number(i++)));
    ASSERT_TRUE(folder.mkpath("."));
    // The names are relative, so the store is written to the current folder.
    QDir::setCurrent(folder.path());
    // The profile is shared by the cases, and an absent PIN differs from an empty one, so the last
    // case's value has to go first.
    profile.Remove(kSectionSubscriber, kEntryPin);
    if (c.pin) profile.WriteString(kSectionSubscriber, kEntryPin, *c.pin);
    profile.WriteString(kSectionAddressBook, kEntryFileName, folder.filePath("Address Book"));

    CTolvarDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    if (!c.bookName.isEmpty()) {
      CPerson p;
      p.SetName(c.bookName);
      p.GetAddresses()->AddTail(std::make_unique<CAddress>(1, "12345"));
      doc.GetAddressBook()->AddEntry(&p, FALSE);
      // Adding an entry marks the book as changed. Left so, the close would write the book too,
      // and the listing would show two files.
      doc.GetAddressBook()->SetModifiedFlag(false);
    }
    if (!c.path.isEmpty()) doc.SetPathName(c.path);
    doc.SetModifiedFlag(c.modified);
    EXPECT_TRUE(doc.CanCloseFrame());  // saved whether modified or not, without asking
    // Hidden files are listed as well, so a temporary file left behind would show.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{c.savedAs});
    EXPECT_EQ(doc.GetPathName(), folder.filePath(c.savedAs));
    EXPECT_FALSE(doc.IsModified());
    QString error;
    EXPECT_EQ(Hex(compoundfile::ReadContents(folder.filePath(c.savedAs), error).value_or("")), Hex(kEmptyStore));
  }
}

// The book is written along with the store, but only when it has changed.
TEST_F(MessageStoreTest, ChangedAddressBookIsSavedFirst) {
  const QString bookPath = Path("Address Book");
  profile.WriteString(kSectionAddressBook, kEntryFileName, bookPath);
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_TRUE(doc.SaveModified());
  EXPECT_FALSE(QFile::exists(bookPath));  // unchanged: not written
  CPerson ann;
  ann.SetName("Ann");
  doc.GetAddressBook()->AddEntry(&ann, FALSE);
  ASSERT_TRUE(doc.SaveModified());
  EXPECT_TRUE(QFile::exists(bookPath));
  EXPECT_FALSE(doc.GetAddressBook()->IsModified());
  EXPECT_EQ(CAddressBook::ReadEntries(ReadAll(bookPath))->GetCount(), 1u);
}

// The book's folder is removed while the store's stays, so just one of the two saves can fail.
TEST_F(MessageStoreTest, FailedBookSaveFailsTheCloseButTheStoreIsSaved) {
  const QString folder = Path("books");
  ASSERT_TRUE(QDir().mkpath(folder));
  profile.WriteString(kSectionAddressBook, kEntryFileName, folder + "/Address Book");
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  // Set outside the books folder, so that removing that folder does not touch the store.
  doc.SetPathName(Path("store.pag"));
  CPerson ann;
  ann.SetName("Ann");
  doc.GetAddressBook()->AddEntry(&ann, FALSE);
  // Done after the document has set up its book, so that the failure comes in the save and not
  // earlier.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_FALSE(doc.SaveModified());
  EXPECT_TRUE(doc.BookSaveFailed());
  EXPECT_NE(doc.GetLastError().indexOf("books/Address Book"), -1) << doc.GetLastError().toStdString();
  // The entry is still unsaved, so the flag must stay set for the next save to write it.
  EXPECT_TRUE(doc.GetAddressBook()->IsModified());
  EXPECT_TRUE(QFile::exists(Path("store.pag")));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The same call works once the folder is back, and it clears the mark of the failed save.
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_FALSE(doc.BookSaveFailed());
}

TEST_F(MessageStoreTest, FailedSaveKeepsTheFrameOpen) {
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  // The folder in this path is not created, so the file can't be written.
  doc.SetPathName(Path("missing folder/store.pag"));
  doc.SetModifiedFlag(true);
  EXPECT_FALSE(doc.CanCloseFrame());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_NE(doc.GetLastError().indexOf("missing folder"), -1);
  // The store only keeps the error text; it opens no message box of its own.
  EXPECT_TRUE(boxes.empty());
}

// The callback writes the new contents and returns whether to go on. On false its error text
// reaches the caller and the old file stays.
TEST_F(MessageStoreTest, ReplacingAFileThatFailsLeavesTheOldOne) {
  const QString path = Path("store.pag");
  WriteAll(path, "old contents");
  QString error;
  EXPECT_FALSE(ReplaceFile(
      path,
      [](std::FILE* f, QString& err) {
        // Bytes are written before the failure, so the test shows that a half-written file never
        // takes the old one's place.
        std::fputs("partial", f);
        err = "stopped";
        return false;
      },
      error));
  EXPECT_EQ(error, "stopped");
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.pag"});
  // fputs gives a negative value on failure, so the callback reports its own write error.
  EXPECT_TRUE(ReplaceFile(path, [](std::FILE* f, QString&) { return std::fputs("new", f) >= 0; }, error));
  EXPECT_EQ(ReadAll(path), "new");
}

// A store written in pieces that stops half-way with an error leaves the old file and no temporary one.
TEST_F(MessageStoreTest, AStoreWriteThatThrowsLeavesTheOldFile) {
  const QString path = Path("store.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(path, kFullStore, error));
  // This form takes a callback that writes to a sink. An exception from it does not reach the
  // caller: the call returns false with the exception's text as the error.
  EXPECT_FALSE(compoundfile::WriteContents(
      path,
      [](ArchiveSink& sink) {
        sink.Write(std::string(100000, 'x'));
        throw std::length_error("too long");
      },
      error));
  EXPECT_EQ(error, "too long");
  EXPECT_EQ(compoundfile::ReadContents(path, error), kFullStore);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.pag"});
}

TEST_F(MessageStoreTest, NullListsReadAsEmptySoNoPageIsLost) {
  // Four null tags of two bytes each and a four-byte item count of zero, 12 bytes in all.
  const std::string nullLists = Bytes("00 00 00 00 00 00 00 00 00 00 00 00");
  StoreLists lists = ReadStoreContents(nullLists);
  EXPECT_EQ(lists.outBox, nullptr);  // the archive keeps what the file says
  const QString path = Path("null.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(path, nullLists, error));
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  // The document puts an empty list in place of each null one, so that a page added later has
  // somewhere to go.
  for (CObList* list : {doc.GetOutBox(), doc.GetInBox(), doc.GetSentItems(), doc.GetDeletedItems()}) {
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsEmpty());
  }
  ASSERT_TRUE(doc.DoSave(path));
  // Saving writes real empty lists, so the file grows from 12 bytes to 31.
  EXPECT_EQ(Hex(*compoundfile::ReadContents(path, error)), Hex(kEmptyStore));
}

// An address book whose file may not be read.
class UnreadableBook : public CAddressBook {
 protected:
  // Refuses just the check for reading and grants other modes without looking at the disk. The
  // result doesn't depend on file permissions, which would not stop root.
  bool CanAccess(const QString&, int mode) const override { return mode != R_OK; }
};
class StoreWithUnreadableBook : public CTolvarDoc {
 protected:
  // Puts the unreadable book into the store. A virtual call made in the base constructor would not
  // reach this override, so it works only for a book created after construction.
  std::unique_ptr<CAddressBook> CreateAddressBook() override { return std::make_unique<UnreadableBook>(); }
};

TEST_F(MessageStoreTest, AddressBookThatCannotBeOpened) {
  const QString store = Path("s.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(store, kFullStore, error));
  profile.WriteString(kSectionAddressBook, kEntryFileName, store);
  StoreWithUnreadableBook fresh;
  EXPECT_FALSE(fresh.OnNewDocument());  // a new store needs its address book
  StoreWithUnreadableBook opened;
  EXPECT_TRUE(opened.OnOpenDocument(store));  // an existing one opens anyway
  EXPECT_EQ(opened.GetOutBox()->GetCount(), 1u);
  // A book that failed to open is not tied to the store; after a good open its owner is the
  // document.
  EXPECT_EQ(opened.GetAddressBook()->GetOwner(), nullptr);
}

TEST_F(MessageStoreTest, ListLocksAreReentrantAndExclusive) {
  CTolvarDoc::LockDeletedItems();
  CTolvarDoc::LockOutBox();
  CTolvarDoc::LockOutBox();  // the owning thread may take it again
  // Starts as true, so the check below passes only if try_lock really returned false.
  bool otherGot = true;
  // Tried from a second thread, because the owning thread would get the lock again. The join ends
  // that thread before otherGot is read.
  std::thread([&] { otherGot = CTolvarDoc::OutBoxLock().try_lock(); }).join();
  EXPECT_FALSE(otherGot);
  CTolvarDoc::UnlockOutBox();
  // Two locks need two unlocks; after the first one the OutBox is still held.
  CTolvarDoc::UnlockOutBox();
  std::thread([&] {
    otherGot = CTolvarDoc::OutBoxLock().try_lock();
    // Released in the thread that took it, as a mutex must be; otherwise it would stay locked
    // after that thread ended.
    if (otherGot) CTolvarDoc::UnlockOutBox();
  }).join();
  EXPECT_TRUE(otherGot);
  CTolvarDoc::UnlockDeletedItems();
}

TEST_F(MessageStoreTest, OpenTakesTheFileAndProgressProperty) {
  const QString path = Path("s.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(path, kFullStore, error));
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  // Set so that the open has something to clear.
  doc.SetModifiedFlag(true);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetSentItems()->At<COutMessage>(0)->GetMsgID(), "S9");
  EXPECT_EQ(doc.GetAddressBook()->GetOwner(), &doc);
  doc.SetProgress("Sending 1 of 2...");
  EXPECT_EQ(doc.GetProgress(), "Sending 1 of 2...");
}

// Pages moved out of a store, to another store's list or to a list of their own as the clipboard holds them,
// and copies made from it, stay whole when the store is freed and a new one takes its memory; pages are
// deleted singly on the way.
TEST_F(MessageStoreTest, PagesTakenFromAStoreOutliveIt) {
  const QString path = Path("s.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(path, kFullStore, error));
  CTolvarDoc other;
  ASSERT_TRUE(other.OnNewDocument());
  // Declared outside the block, so it outlives the store its pages come from.
  CObList clipboard;
  {
    CTolvarDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    clipboard.AddTail(doc.GetSentItems()->RemoveAt(doc.GetSentItems()->begin()));
    // A copy, not a move: the original stays in the InBox and is freed by RemoveAll below.
    clipboard.AddTail(std::make_unique<CInMessage>(*doc.GetInBox()->At<CInMessage>(0)));
    other.GetDeletedItems()->AddTail(doc.GetOutBox()->RemoveAt(doc.GetOutBox()->begin()));
    // Nobody takes the returned pointer, so the page is deleted at the end of this statement.
    doc.GetDeletedItems()->RemoveAt(doc.GetDeletedItems()->begin());  // deleted on its own
    doc.GetInBox()->RemoveAll();
  }
  CTolvarDoc again;
  ASSERT_TRUE(again.OnOpenDocument(path));
  // Compares records by the bytes they are written as, nested ones included. A new writer for each
  // record starts the numbering afresh, so its place in the list makes no difference.
  const auto bytes = [](const CObject* ob) {
    ArchiveWriter ar;
    ar.WriteObject(ob);
    return Hex(ar.Take());
  };
  EXPECT_EQ(bytes(clipboard.At<COutMessage>(0)), bytes(again.GetSentItems()->At<COutMessage>(0)));
  EXPECT_EQ(bytes(clipboard.At<CInMessage>(1)), bytes(again.GetInBox()->At<CInMessage>(0)));
  EXPECT_EQ(bytes(other.GetDeletedItems()->At<COutMessage>(0)), bytes(again.GetOutBox()->At<COutMessage>(0)));
  // Follows page, event list, event and address, so the innermost record is shown to have survived
  // too.
  EXPECT_EQ(clipboard.At<COutMessage>(0)->GetEvents()->At<CEvent1>(1)->GetRecipient()->GetAddress(), "a@b.c");
}

}  // namespace
