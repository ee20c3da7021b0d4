// Fixture of the compose and address-control tests: an address book saved to a file in the temporary
// folder and opened again from it, and an owner that collects what the address entry hands over.
#pragma once
#include <memory>
#include <vector>

#include <QMenu>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "data/profile.h"
#include "ui/addressedit.h"
#include "ui/addresssink.h"
#include "uitest.h"

struct BookAddress {
  int32_t type;
  QString text;
  QString usage = {};
  int32_t maxLength = 500;
};

struct BookEntry {
  QString name;
  int32_t kind;
  std::vector<BookAddress> addresses;
};

inline std::unique_ptr<CAddress> MakeAddress(const BookAddress& a) {
  auto address = std::make_unique<CAddress>(a.type, a.text);
  address->SetUsageCode(a.usage);
  address->SetMaxLength(a.maxLength);
  return address;
}

// Takes every address unless told to refuse; keeps copies of what it was offered.
class CollectingSink : public AddressSink {
 public:
  bool take = true;
  std::vector<std::unique_ptr<CAddress>> taken;
  std::vector<CAddress> offered;
  bool OnAddressAdd(std::unique_ptr<CAddress>& address) override {
    offered.emplace_back(*address);
    if (!take) return false;
    taken.push_back(std::move(address));
    return true;
  }
};

class BookTest : public UiTest {
 protected:
  // Writes the entries to the book file the profile names and opens it as the program does.
  void OpenBook(const std::vector<BookEntry>& entries) {
    CAddressBook writer;
    ASSERT_TRUE(writer.OnNewDocument());
    for (const BookEntry& e : entries) {
      CPerson person;
      person.SetName(e.name);
      person.SetKind(e.kind);
      for (const BookAddress& a : e.addresses) person.Addresses().AddTail(MakeAddress(a));
      ASSERT_TRUE(writer.AddEntry(&person, FALSE));
    }
    const QString path = Path("Address Book");
    ASSERT_TRUE(writer.Save(path));
    AppProfile().WriteString(kSectionAddressBook, kEntryFileName, path);
    book = std::make_unique<CAddressBook>();
    ASSERT_TRUE(book->Open(kSectionAddressBook, kEntryFileName)) << book->GetLastError().toStdString();
  }
  // Offscreen nobody picks from a menu: each test says what the user chose (by index, -1 dismisses).
  void ChooseFromMenu(CAddressEdit& edit, int index) {
    edit.SetMenuRunner([this, index](QMenu& menu, const QPoint& at) -> QAction* {
      menuAt = at;
      menuItems.clear();
      for (QAction* a : menu.actions()) menuItems << a->text();
      menuIcons = 0;
      for (QAction* a : menu.actions()) menuIcons += !a->icon().isNull();
      return index < 0 ? nullptr : menu.actions().value(index);
    });
  }

  std::unique_ptr<CAddressBook> book;
  QStringList menuItems;
  int menuIcons = 0;
  QPoint menuAt;
};

// Alan, alice and Bob, in that order, as the completion and cycling cases use them.
inline const std::vector<BookEntry> kThreeNames = {
    {"Alan", CPerson::kIndividual, {{1, "5550001"}}},
    {"alice", CPerson::kIndividual, {{1, "5550002"}}},
    {"Bob", CPerson::kIndividual, {{2, "5550003"}}},
};
