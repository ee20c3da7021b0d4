// An address book in memory shown in the real address-book dialog offscreen, with scripted person and
// address dialogs and menus; entries written as "Ann: 12345 5550001" for individuals, "*Team: 12345"
// for lists.
#pragma once
#include <deque>
#include <memory>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "ui/addressbookdlg.h"
#include "ui/addresslisttree.h"
#include "ui/addresstree.h"
#include "uitest.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A book whose file may be read-only, as the tests say.
class TestBook : public CAddressBook {
 public:
  bool readOnly = false;

 protected:
  bool CanAccess(const QString& path, int mode) const override {
    if (readOnly && mode == W_OK) return false;
    return CAddressBook::CanAccess(path, mode);
  }
};

class AbookTest : public UiTest {
 protected:
  void TearDown() override {
    dialog.reset();
    UiTest::TearDown();
  }
  // Adds entries: "Name: a1 a2" (two-way PINs; "e:x" an e-mail address) or "*Name: a1" for a list.
  void Fill(std::initializer_list<const char*> entries) {
    for (const char* text : entries) {
      const QString line = QString::fromLatin1(text);
      CPerson p;
      const QString name = line.section(u':', 0, 0);
      p.SetKind(name.startsWith(u'*') ? CPerson::kList : CPerson::kIndividual);
      p.SetName(name.startsWith(u'*') ? name.mid(1) : name);
      for (const QString& a : line.section(u':', 1).split(u' ', Qt::SkipEmptyParts))
        p.Addresses().AddTail(a.startsWith("e:") ? std::make_unique<CAddress>(3, a.mid(2))
                                                 : std::make_unique<CAddress>(1, a));
      ASSERT_TRUE(book.AddEntry(&p, FALSE));
    }
    book.SetModifiedFlag(false);
  }
  // The book as the fixture writes it, in the book's order.
  QStringList Book() {
    QStringList out;
    for (const auto& ob : *book.GetEntries()) {
      const auto* p = static_cast<const CPerson*>(ob.get());
      QString line = (p->GetKind() == CPerson::kList ? "*" : "") + p->GetName() + ":";
      if (p->GetAddresses())
        for (const auto& a : *p->GetAddresses()) {
          const auto* address = static_cast<const CAddress*>(a.get());
          line += (address->GetType() == 3 ? " e:" : " ") + address->GetAddress();
        }
      out << line;
    }
    return out;
  }
  CPerson* Entry(const QString& name) {
    for (const auto& ob : *book.GetEntries())
      if (auto* p = static_cast<CPerson*>(ob.get()); p->GetName() == name) return p;
    return nullptr;
  }
  CAddressBookDlg& Open() {
    dialog = std::make_unique<CAddressBookDlg>(&book);
    dialog->SetPersonEditor([this](QWidget*, CAddressBook*, CPerson& entry) {
      ++personRuns;
      if (personScript.empty()) return false;
      auto step = std::move(personScript.front());
      personScript.pop_front();
      return step(entry);
    });
    dialog->SetAddressEditor(ScriptedAddressEditor());
    for (CAddressBookTree* tree : {static_cast<CAddressBookTree*>(Left()), static_cast<CAddressBookTree*>(Right())})
      tree->SetMenuRunner([this](QMenu& menu, const QPoint&) -> QAction* {
        menus.push_back({});
        for (QAction* a : menu.actions()) {
          menus.back() << a->text();
          seeThroughIcons += !a->icon().isNull() && qAlpha(a->icon().pixmap(16).toImage().pixel(0, 0)) == 0;
        }
        const int pick = menuPick;
        return pick >= 0 && pick < menu.actions().size() ? menu.actions()[pick] : nullptr;
      });
    dialog->resize(520, 320);
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return *dialog;
  }
  // The address dialog as the script says: each run takes the next step; none left is a Cancel.
  AddressEditor ScriptedAddressEditor() {
    return [this](QWidget*, CAddress& address) {
      ++addressRuns;
      if (addressScript.empty()) return false;
      auto step = std::move(addressScript.front());
      addressScript.pop_front();
      return step(address);
    };
  }
  CAddressTree* Left() const { return dialog->AddressTree(); }
  CAddressListTree* Right() const { return dialog->ListTree(); }
  static QStringList Labels(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = tree->topLevelItem(i);
      out << item->text(0);
      for (int j = 0; j < item->childCount(); ++j) out << "  " + item->child(j)->text(0);
    }
    return out;
  }
  static QTreeWidgetItem* Find(const QTreeWidget* tree, const QString& top, int child = -1) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0) == top)
        return child < 0 ? tree->topLevelItem(i) : tree->topLevelItem(i)->child(child);
    return nullptr;
  }
  // Focus on the tree and the item selected, as a click would leave it.
  void Select(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->setFocus();
    tree->setCurrentItem(item);
  }
  static std::function<bool(CAddress&)> Answer(int32_t type, const QString& text) {
    return [type, text](CAddress& a) {
      a.SetType(type);
      a.SetAddress(text);
      return true;
    };
  }

  TestBook book;
  std::unique_ptr<CAddressBookDlg> dialog;
  std::deque<std::function<bool(CPerson&)>> personScript;
  std::deque<std::function<bool(CAddress&)>> addressScript;
  int personRuns = 0, addressRuns = 0;
  std::vector<QStringList> menus;
  int seeThroughIcons = 0;  // menu icons whose key colour shows through
  int menuPick = -1;
};
