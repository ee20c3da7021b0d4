/*
 * Runs the commands of the address book dialog on one book that is shown in two trees. The menu
 * bar, the context menus and the Delete key all end in OnCommand, which picks a handler; edits and
 * deletions work on the current item of the tree with the focus. An editing handler changes the
 * book's records and then has both trees rebuilt from them. Tree items hold bare pointers to the
 * records, so an item must be gone or rebuilt before anything reads it after its record is
 * removed.
 */
#include "ui/addressbookdlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QSignalBlocker>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "framework/messagebox.h"
#include "print/addressbookprint.h"
#include "ui/addresslisttree.h"
#include "ui/addresstree.h"
#include "ui/printsink.h"
#include "zelhooks.h"

namespace {

// The trees' context menu sends the same numbers as literals, so a value changed here must be
// changed there too.
enum Command { kPrint = 32805, kInsertIndividual = 40001, kInsertList = 40002, kInsertAddress = 40003,
               kEdit = 32794, kDelete = 40004 };

bool AskPrinter(QPrinter& printer) {
  QPrintDialog dialog(&printer, nullptr);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

CAddressBookDlg::CAddressBookDlg(CAddressBook* book, QWidget* parent)
    : QDialog(parent), m_Book(book), m_ChoosePrinter(AskPrinter) {
  setWindowTitle(QStringLiteral("Address Book"));
  m_AddressTree = new CAddressTree(this);
  m_AddressTree->setObjectName(QStringLiteral("id1700"));
  m_ListTree = new CAddressListTree(this);
  m_ListTree->setObjectName(QStringLiteral("id1710"));
  m_AddressTree->SetDropTree(m_ListTree);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_AddressTree);
  layout->addWidget(m_ListTree);

  m_Menu = new QMenuBar(this);
  auto add = [this](QMenu* menu, const char* text, int id) {
    connect(menu->addAction(QString::fromLatin1(text)), &QAction::triggered, this, [this, id] { OnCommand(id); });
  };
  QMenu* file = m_Menu->addMenu(QStringLiteral("&File"));
  add(file, "&Print", kPrint);
  QMenu* insert = m_Menu->addMenu(QStringLiteral("&Insert"));
  add(insert, "&Individual", kInsertIndividual);
  add(insert, "&List", kInsertList);
  add(insert, "&Address", kInsertAddress);
  QMenu* edit = m_Menu->addMenu(QStringLiteral("&Edit"));
  add(edit, "&Edit", kEdit);
  add(edit, "&Delete", kDelete);
  layout->setMenuBar(m_Menu);

  // The Delete key is the dialog's command, except while a label is being edited.
  m_DeleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), this);
  m_DeleteKey->setContext(Qt::WindowShortcut);
  connect(m_DeleteKey, &QShortcut::activated, this, [this] { OnCommand(kDelete); });

  for (CAddressBookTree* tree : {static_cast<CAddressBookTree*>(m_AddressTree),
                                 static_cast<CAddressBookTree*>(m_ListTree)}) {
    tree->SetBook(m_Book);
    connect(tree, &CAddressBookTree::commandChosen, this, &CAddressBookDlg::OnCommand);
  }
  RefreshTrees();
}

CAddressBookDlg::~CAddressBookDlg() = default;

void CAddressBookDlg::RefreshTrees() {
  m_AddressTree->Refresh();
  m_ListTree->Refresh();
}

// Needs a book; OnCommand turns a null one away before a handler can get here.
void CAddressBookDlg::UpdateOwner() {
  m_Book->SetModifiedFlag(true);
  if (CDocument* owner = m_Book->GetOwner()) owner->UpdateAllViews(nullptr, 0);
}

void CAddressBookDlg::Update() {
  UpdateOwner();
  RefreshTrees();
}

// The focus may be on the tree itself or on its viewport, so both count. With the focus elsewhere
// the result is null, and the commands that need an item do nothing.
CAddressBookTree* CAddressBookDlg::FocusedTree() const {
  QWidget* focus = QApplication::focusWidget();
  for (CAddressBookTree* tree : {static_cast<CAddressBookTree*>(m_ListTree),
                                 static_cast<CAddressBookTree*>(m_AddressTree)})
    if (focus == tree || focus == tree->viewport()) return tree;
  return nullptr;
}

void CAddressBookDlg::OnCommand(int id) {
  if (!m_Book) return;
  // Printing changes no record, so it comes before the read-only test and works for a read-only
  // book as well.
  if (id == kPrint) return Print();
  if (m_Book->IsReadOnly()) return;
  switch (id) {
    case kInsertIndividual:
      return InsertIndividual();
    case kInsertList:
      return InsertList();
    case kInsertAddress:
      return InsertAddress();
    case kEdit:
      return Edit();
    case kDelete:
      return Delete();
  }
}

void CAddressBookDlg::InsertIndividual() {
  CPerson entry;
  if (!m_EditPerson(this, m_Book, entry)) return;
  m_Book->AddEntry(&entry, TRUE);
  RefreshTrees();
}

void CAddressBookDlg::InsertList() {
  CPerson entry;
  entry.SetKind(CPerson::kList);
  entry.SetName(QStringLiteral("Address List"));
  // The loop below ends only when AddEntry succeeds, so a book that cannot give its entries is
  // turned away first.
  if (!m_Book->GetEntries()) {
    AppMessageBox(m_Book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, m_Book->GetLastErrorCaption());
    return;
  }
  // The name is varied until the book takes the entry: "Address List", then "Address List 1",
  // "Address List 2" and so on.
  for (int n = 1; !m_Book->AddEntry(&entry, TRUE); ++n) entry.SetName(QStringLiteral("Address List %1").arg(n));
  RefreshTrees();
  const QString name = entry.GetName();
  for (int i = 0; i < m_ListTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_ListTree->topLevelItem(i);
    // The refresh made new items, so the new list is looked up by the name it was finally added
    // under.
    if (CAddressBookTree::EntryOf(item)->GetName() != name) continue;
    m_ListTree->setFocus();
    m_ListTree->setCurrentItem(item);
    {
      const QSignalBlocker programmatic(m_ListTree);  // the entry's flags follow the user only
      item->setExpanded(true);
    }
    m_ListTree->editItem(item);
    break;
  }
}

void CAddressBookDlg::InsertAddress() {
  CAddressBookTree* tree = FocusedTree();
  QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
  // An address item gives the entry above it, so the new address goes to the same entry whether
  // the entry or one of its addresses is current.
  CPerson* entry = CAddressBookTree::EntryOf(item);
  if (!entry) return;
  CAddress address(1, QString());
  // Cancelling or leaving the address empty adds nothing, but the entry is still expanded and the
  // trees are rebuilt.
  if (m_EditAddress(this, address) && !address.GetAddress().isEmpty()) {
    entry->Addresses().AddHead(std::make_unique<CAddress>(address));
    m_Book->SetModifiedFlag(true);
  }
  // Found again by its record: the rebuild shows the entry expanded with fresh children.
  entry->SetFlags(entry->GetFlags() | CPerson::kFlagExpanded);
  if (CDocument* owner = m_Book->GetOwner()) owner->UpdateAllViews(nullptr, 0);
  RefreshTrees();
}

void CAddressBookDlg::Edit() {
  CAddressBookTree* tree = FocusedTree();
  QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
  if (!item) return;
  // An address is edited in place in its record; anything else that is current is an entry and
  // goes the longer way below.
  if (CAddress* address = CAddressBookTree::AddressOf(item)) {
    if (m_EditAddress(this, *address)) UpdateOwner();
    RefreshTrees();
    return;
  }
  CPerson* entry = CAddressBookTree::EntryOf(item);
  const QString oldName = entry->GetName();
  if (m_EditPerson(this, m_Book, *entry)) {
    // The entry's addresses were replaced: no item may point at the old ones from here on.
    tree->clear();
    UpdateOwner();
    // RenameEntry expects the entry to carry its new name already and needs the old one to put
    // back on a clash. It may free the entry, so the pointer is not used after it.
    if (entry->GetName() != oldName) CAddressBookTree::RenameEntry(*m_Book, entry, oldName);
  }
  RefreshTrees();
}

// Needs a book whose entries can be had, which Delete checks. The match is on the exact text, with
// case, and does not look at the address type. For members A, B, A and the text A, index 0 is
// removed, B moves to 0 and is kept, and the second A is removed at index 1.
void CAddressBookDlg::RemoveFromLists(const QString& text) {
  for (const auto& ob : *m_Book->GetEntries()) {
    auto* list = static_cast<CPerson*>(ob.get());
    if (list->GetKind() != CPerson::kList || !list->GetAddresses()) continue;
    CObList& members = *list->GetAddresses();
    // A removal moves the members after it, so the walk goes by index.
    for (size_t i = 0; i < members.GetCount();) {
      const CAddress* member = members.At<CAddress>(i);
      if (member && member->GetAddress() == text)
        members.RemoveAt(members.begin() + i);
      else
        ++i;
    }
  }
}

void CAddressBookDlg::Delete() {
  CAddressBookTree* tree = FocusedTree();
  QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
  CPerson* entry = CAddressBookTree::EntryOf(item);
  if (!entry) return;
  CObList* entries = m_Book->GetEntries();
  if (!entries) {
    AppMessageBox(m_Book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, m_Book->GetLastErrorCaption());
    return;
  }
  // Read now, because the entry's kind decides at the end whether lists are affected: deleting a
  // list or one of its members leaves the other entries alone.
  const bool individual = entry->GetKind() == CPerson::kIndividual;
  if (CAddress* address = CAddressBookTree::AddressOf(item)) {
    if (!entry->GetAddresses()) return;
    // The text is copied before Take, since the address must not be read once the list has given
    // it up.
    const QString text = address->GetAddress();
    // The item goes before its record, so the tree is never left with an item that points to a
    // removed address.
    tree->DeleteItem(item);
    if (!entry->GetAddresses()->Take(address)) return;
    if (individual) RemoveFromLists(text);
  } else {
    const auto it = entries->Find(entry);
    if (it == entries->end()) return;
    tree->DeleteItem(item);
    // Holding the removed entry here keeps it alive for the loop below, which still reads its
    // addresses; dropping the result would free the entry too early.
    std::unique_ptr<CObject> removed = entries->RemoveAt(it);
    if (individual && entry->GetAddresses())
      for (const auto& a : *entry->GetAddresses()) RemoveFromLists(static_cast<const CAddress*>(a.get())->GetAddress());
  }
  Update();
}

void CAddressBookDlg::Print() {
  QPrinter printer;
  if (!m_ChoosePrinter(printer)) return;
  if (!m_Book->GetEntries()) {
    AppMessageBox(m_Book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, m_Book->GetLastErrorCaption());
    return;
  }
  // The layout runs as a callback on the page model that PrintLayout supplies; a false result is
  // reported to the user.
  if (!PrintLayout(printer, kAddressBookPrintName, kAddressBookPrintLineOffset,
                   [this](PageModel& page) { PrintAddressBook(page, *m_Book); }))
    AppMessageBox(QStringLiteral("The address book could not be printed."), MB_OK | MB_ICONEXCLAMATION);
}
