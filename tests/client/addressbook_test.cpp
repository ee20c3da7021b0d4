// The address book: opening its file, saving it, the order and merging of AddEntry, and the name index.
#include <unistd.h>

#include <set>

#include "data/address.h"
#include "data/addressbook.h"
#include "golden.h"
#include "data/person.h"

namespace {

// Stands for files the user may not read or write (the tests may run as root, who may do both).
class TestBook : public CAddressBook {
 public:
  // Path and mode must match the book's query exactly, so a test has to insert the same path
  // string that it puts in the setting. Other queries get the real answer.
  std::set<std::pair<QString, int>> denied;

 protected:
  bool CanAccess(const QString& path, int mode) const override {
    return !denied.count({path, mode}) && CAddressBook::CanAccess(path, mode);
  }
};

// Kind 0 is an individual and 1 a list. The pairs give text before type, the reverse of the
// CAddress constructor.
std::unique_ptr<CPerson> Person(const QString& name, int32_t kind, std::vector<std::pair<QString, int32_t>> addrs) {
  auto p = std::make_unique<CPerson>();
  p->SetName(name);
  p->SetKind(kind);
  for (auto& [text, type] : addrs) p->GetAddresses()->AddTail(std::make_unique<CAddress>(type, text));
  return p;
}

// "Name:addr/type,addr/type" for each entry in order.
std::vector<std::string> Describe(CObList* entries) {
  // The casts are unchecked: the list must hold only CPerson entries, and entries must not be
  // null. A list named team with two addresses reads "team[list]:5/1,7/1,".
  std::vector<std::string> out;
  for (const auto& ob : *entries) {
    auto* p = static_cast<CPerson*>(ob.get());
    std::string s = p->GetName().toStdString() + (p->GetKind() ? "[list]" : "") + ":";
    for (const auto& a : *p->GetAddresses()) {
      auto* addr = static_cast<CAddress*>(a.get());
      s += addr->GetAddress().toStdString() + "/" + std::to_string(addr->GetType()) + ",";
    }
    out.push_back(s);
  }
  return out;
}

class AddressBookTest : public ClientTest {
 protected:
  // Open finds its file through this setting, so the path must be set before the call.
  void UsePath(const QString& path) { profile.WriteString(kSectionAddressBook, kEntryFileName, path); }
};

TEST_F(AddressBookTest, OpenOutcomes) {
  const QString good = Path("good.book"), empty = Path("empty.book"), damaged = Path("damaged.book");
  WriteAll(good, kTwoEntryBook);
  WriteAll(empty, "");
  // Cutting the file after 40 bytes leaves a book that starts well and ends in the middle of its
  // data.
  WriteAll(damaged, kTwoEntryBook.substr(0, 40));
  // An entries value of 0 means an empty list that exists, while nullopt means GetEntries returns
  // null. Only the damaged file leaves the book without a list; the unreadable file and the folder
  // fail too but keep an empty one. The box text is a part of the error message, not the whole.
  struct Case {
    const char* name;
    std::optional<QString> fileName;
    int denied;  // access mode refused, -1 none
    BOOL result;
    std::optional<size_t> entries;  // nullopt: no entries list
    BOOL readOnly;
    const char* box;
  };
  const Case cases[] = {
      {"no setting", std::nullopt, -1, TRUE, 0, FALSE, nullptr},
      {"empty setting", QString(), -1, TRUE, 0, FALSE, nullptr},
      {"missing file", Path("none.book"), -1, TRUE, 0, FALSE, nullptr},
      {"file of length 0", empty, -1, TRUE, 0, FALSE, nullptr},
      {"good file", good, -1, TRUE, 2, FALSE, nullptr},
      {"read-only file", good, W_OK, TRUE, 2, TRUE, nullptr},
      {"unreadable file", good, R_OK, FALSE, 0, FALSE, " does not have read permission!"},
      {"damaged file", damaged, -1, FALSE, std::nullopt, FALSE, "not a valid address book"},
      {"a folder", dir.path(), -1, FALSE, 0, FALSE, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's setting must go, or the case without one would open that file.
    profile.Remove(kSectionAddressBook, kEntryFileName);
    if (c.fileName) UsePath(*c.fileName);
    TestBook book;
    // A case that refuses access must also name a file, since fileName is dereferenced here.
    if (c.denied >= 0) book.denied.insert({*c.fileName, c.denied});
    EXPECT_EQ(book.Open(kSectionAddressBook, kEntryFileName), c.result);
    EXPECT_EQ(book.IsReadOnly(), c.readOnly);
    EXPECT_FALSE(book.IsModified());  // nothing to save at exit, even after a damaged file
    if (c.box)
      EXPECT_NE(book.GetLastError().indexOf(c.box), -1) << book.GetLastError().toStdString();
    else
      EXPECT_TRUE(book.GetLastError().isEmpty()) << book.GetLastError().toStdString();
    // GetEntries comes after the checks on Open's message because, when there is no list, it puts
    // its own text in the last error, as the branch for nullopt shows.
    CObList* entries = book.GetEntries();
    if (c.entries) {
      ASSERT_NE(entries, nullptr);
      EXPECT_EQ(entries->GetCount(), *c.entries);
    } else {
      EXPECT_EQ(entries, nullptr);
      EXPECT_EQ(book.GetLastError(), "Invalid address book file.\n");
      EXPECT_EQ(book.GetLastErrorCaption(), "Invalid File");
    }
    EXPECT_TRUE(boxes.empty());  // the book shows nothing itself
  }
}

TEST_F(AddressBookTest, LoadedBookIsIndexedAndEmptyFileKeepsEntries) {
  const QString good = Path("good.book"), empty = Path("empty.book");
  WriteAll(good, kTwoEntryBook);
  WriteAll(empty, "");
  UsePath(good);
  CAddressBook book;
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  // In this book Ann and the list Team share the address, so the name found tells which of them
  // was indexed.
  EXPECT_EQ(book.LookupName(CAddress(1, "12345")), "Ann (12345)");  // the list Team is not indexed
  UsePath(empty);
  // A file of length 0 counts as nothing to load, not as damage: Open succeeds and takes the new
  // path while the two loaded entries stay.
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  EXPECT_EQ(book.GetEntries()->GetCount(), 2u);
  EXPECT_EQ(book.GetPathName(), empty);
}

TEST_F(AddressBookTest, DamagedBookIsNeverWrittenOver) {
  const QString damaged = Path("damaged.book");
  const std::string bytes = kTwoEntryBook.substr(0, 60);
  WriteAll(damaged, bytes);
  UsePath(damaged);
  CAddressBook book;
  EXPECT_FALSE(book.Open(kSectionAddressBook, kEntryFileName));
  auto ann = Person("Ann", 0, {{"1", 1}});
  // TRUE does not mean that Ann was added, so a caller can't rely on the result alone; the unset
  // modified flag shows that nothing changed.
  EXPECT_TRUE(book.AddEntry(ann.get(), FALSE));  // refused with the message: nothing to add to
  EXPECT_FALSE(book.IsModified());
  EXPECT_FALSE(book.Save(damaged));
  EXPECT_EQ(book.GetLastErrorCaption(), "Invalid File");
  EXPECT_TRUE(boxes.empty());
  // The user's bytes must survive a failed load, as an entry-less book saved over them would
  // destroy what could still be recovered.
  EXPECT_EQ(ReadAll(damaged), bytes);
}

TEST_F(AddressBookTest, ReadOnlyMarkClearsOnAWritableFile) {
  const QString a = Path("a.book"), b = Path("b.book");
  WriteAll(a, kTwoEntryBook);
  WriteAll(b, kTwoEntryBook);
  TestBook book;
  // Only writing is refused, so the book still loads. The second Open on the same object must work
  // the mark out anew, not keep it.
  book.denied.insert({a, W_OK});
  UsePath(a);
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  EXPECT_TRUE(book.IsReadOnly());
  UsePath(b);
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  EXPECT_FALSE(book.IsReadOnly());
}

TEST_F(AddressBookTest, SaveWritesTheWholeFileOrNothing) {
  CAddressBook book;
  ASSERT_TRUE(book.Open(kSectionAddressBook, kEntryFileName));
  auto ann = Person("Ann", 0, {{"12345", 1}});
  auto team = Person("Team", 1, {{"12345", 1}});
  // Team goes in before Ann, yet the expected file has Ann first, so the comparison also checks
  // the sorted insertion.
  book.AddEntry(team.get(), FALSE);
  book.AddEntry(ann.get(), FALSE);
  EXPECT_TRUE(book.IsModified());
  const QString path = Path("book");
  ASSERT_TRUE(book.Save(path));
  EXPECT_FALSE(book.IsModified());
  EXPECT_EQ(Hex(ReadAll(path)), Hex(kTwoEntryBook));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary file left

  QDir().mkdir(Path("ro"));
  const QString inRo = Path("ro/book");
  WriteAll(inRo, "old");
  // The old file itself stays writable and only its folder is closed to new files. Save must fail
  // here; writing in place would succeed and could leave half a book after a break.
  QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::ExeOwner);
  if (geteuid() != 0) {  // root writes into any folder
    EXPECT_FALSE(book.Save(inRo));
    EXPECT_EQ(ReadAll(inRo), "old");
  }
  // Write permission comes back so that the folder's content can be removed at the end.
  QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_FALSE(book.Save(QString()));
}

TEST_F(AddressBookTest, AddEntryOrderMergeAndRefusal) {
  using Entries = std::vector<std::unique_ptr<CPerson>>;
  struct Case {
    const char* name;
    // Factories rather than objects, because the entries are held by unique_ptr and can't be
    // copied into the table.
    std::function<Entries()> existing;
    std::function<std::unique_ptr<CPerson>()> added;
    BOOL result;
    bool modified;
    std::vector<std::string> after;
  };
  auto none = [] { return Entries(); };
  auto ann = [] {
    Entries e;
    e.push_back(Person("Ann", 0, {{"111", 1}}));
    return e;
  };
  auto team = [] {
    Entries e;
    e.push_back(Person("team", 1, {{"5", 1}}));
    return e;
  };
  // Names match without regard to case, and a merge keeps the stored spelling. If the first new
  // address is already there, nothing is added: 111 and 9 leave only 111. Otherwise new addresses
  // are appended, and the same text with another type counts as new. A list whose name is taken is
  // refused with FALSE, but an individual may merge into a list. Sorting ignores case too: "aa"
  // comes before "Ann", which a plain comparison of codes would reverse.
  const Case cases[] = {
      {"first entry", none, [] { return Person("bob", 0, {{"1", 1}}); }, TRUE, true, {"bob:1/1,"}},
      {"same name, same first PIN", ann, [] { return Person("ANN", 0, {{"111", 1}, {"9", 1}}); }, TRUE, true,
       {"Ann:111/1,"}},
      {"same name, new PINs", ann, [] { return Person("Ann", 0, {{"222", 1}, {"333", 2}}); }, TRUE, true,
       {"Ann:111/1,222/1,333/2,"}},
      {"same name, same text of another type", ann, [] { return Person("ann", 0, {{"111", 2}}); }, TRUE, true,
       {"Ann:111/1,111/2,"}},
      {"same name, no addresses", ann, [] { return Person("Ann", 0, {}); }, TRUE, true, {"Ann:111/1,"}},
      {"list named like an individual", ann, [] { return Person("ANN", 1, {{"7", 1}}); }, FALSE, false,
       {"Ann:111/1,"}},
      {"list named like a list", team, [] { return Person("Team", 1, {{"7", 1}}); }, FALSE, false,
       {"team[list]:5/1,"}},
      {"individual named like a list", team, [] { return Person("TEAM", 0, {{"7", 1}}); }, TRUE, true,
       {"team[list]:5/1,7/1,"}},
      {"sorted before", ann, [] { return Person("aa", 0, {{"7", 1}}); }, TRUE, true, {"aa:7/1,", "Ann:111/1,"}},
      {"sorted after", ann, [] { return Person("b", 0, {{"7", 1}}); }, TRUE, true, {"Ann:111/1,", "b:7/1,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAddressBook book;
    // The factory's entries are destroyed when this loop ends and the book is read afterwards, so
    // AddEntry has to keep copies of its own.
    for (auto& e : c.existing()) book.AddEntry(e.get(), FALSE);
    // Filling the book sets the flag; clearing it makes IsModified report on the tested call
    // alone.
    book.SetModifiedFlag(false);
    auto added = c.added();
    EXPECT_EQ(book.AddEntry(added.get(), TRUE), c.result);
    EXPECT_EQ(book.IsModified(), c.modified);
    EXPECT_EQ(Describe(book.GetEntries()), c.after);
  }

  CAddressBook book;
  for (const char* name : {"bob", "Alice", "carl"}) {
    auto p = Person(name, 0, {});
    book.AddEntry(p.get(), FALSE);
  }
  EXPECT_EQ(Describe(book.GetEntries()), (std::vector<std::string>{"Alice:", "bob:", "carl:"}));
  EXPECT_TRUE(book.AddEntry(nullptr, FALSE));
}

TEST_F(AddressBookTest, IndexAndLookups) {
  CAddressBook book;
  auto ann = Person("Ann", 0, {{"12345", 1}});
  book.AddEntry(ann.get(), FALSE);
  EXPECT_EQ(book.LookupName(CAddress(1, "12345")), "Ann (12345)");
  // An address that isn't in the index comes back as its plain text.
  EXPECT_EQ(book.LookupName(CAddress(2, "12345")), "12345");  // the type is part of the key
  EXPECT_EQ(CAddressBook::IndexKey(CAddress(1, "12345")), "12345:1");
  // The name found is ignored when it equals the excepted one, which leaves the plain address.
  EXPECT_EQ(book.LookupNameExcept(CAddress(1, "12345"), "Ann"), "12345");
  EXPECT_EQ(book.LookupNameExcept(CAddress(1, "12345"), "Team"), "Ann (12345)");
  book.GetEntries()->RemoveAll();  // deleting an entry leaves its index keys
  EXPECT_EQ(book.LookupName(CAddress(1, "12345")), "Ann (12345)");
  const QString path = Path("b");
  WriteAll(path, kTwoEntryBook);
  EXPECT_TRUE(book.OnOpenDocument(path));
  EXPECT_EQ(book.LookupName(CAddress(1, "12345")), "Ann (12345)");
}

}  // namespace
