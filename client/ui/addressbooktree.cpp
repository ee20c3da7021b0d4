/*
 * Shows a book's entries of one kind as top-level items with their addresses below, and writes the
 * user's label edits back to the records. Each item carries a bare pointer to its record, and
 * EntryOf and AddressOf tell the two levels apart by whether the item has a parent. What is
 * expanded or selected is kept as flags in the records, so Refresh can throw all items away and
 * build them again. Code that rebuilds the tree blocks its signals, so that only real expanding,
 * collapsing and selecting reaches those flags.
 */
#include "ui/addressbooktree.h"

#include <algorithm>
#include <vector>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "framework/messagebox.h"
#include "ui/addresspictures.h"
#include "ui/treelabeledit.h"
#include "zelhooks.h"

namespace {

constexpr int kRecordRole = Qt::UserRole;
// The values index the icon array in Icon, so the order here and there must stay the same.
enum Image { kIndividual, kTwoWay, kOneWay, kEmail, kList };

QImage Blank() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A head and shoulders for an individual, three cards for a list.
QIcon EntryIcon(bool list) {
  QImage image = Blank();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  if (list) {
    // Drawn from back to front, so nearer cards cover farther ones: the corners are (5,7), (3,4)
    // and last (1,1).
    for (int i = 2; i >= 0; --i) {
      p.setBrush(i == 0 ? QColor(255, 230, 120) : QColor(230, 190, 80));
      p.drawRect(1 + 2 * i, 1 + 3 * i, 10, 8);
    }
  } else {
    p.setBrush(QColor(70, 110, 200));
    p.drawEllipse(QRectF(4.5, 1.5, 7, 7));
    p.drawRoundedRect(QRectF(2.5, 9.5, 11, 6), 3, 3);
  }
  return QIcon(QPixmap::fromImage(image));
}


const QIcon& Icon(int image) {
  // Built on the first call and not at program start, because a QPixmap needs the running GUI
  // application.
  static const QIcon icons[] = {EntryIcon(false), AddressTypeIcon(1), AddressTypeIcon(2), AddressTypeIcon(3), EntryIcon(true)};
  return icons[image];
}

// Type 1 and any type not known here get the two-way picture.
int TypeImage(int32_t type) { return type == 2 ? kOneWay : type == 3 ? kEmail : kTwoWay; }

}  // namespace

CAddressBookTree::CAddressBookTree(QWidget* parent)
    : QTreeWidget(parent), m_RunMenu([](QMenu& menu, const QPoint& global) { return menu.exec(global); }) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setItemDelegate(new CTreeLabelEdit([this](const QModelIndex& i, const QString& t) { LabelEdited(i, t); }, this));
  connect(this, &QTreeWidget::itemExpanded, this, &CAddressBookTree::Expanded);
  connect(this, &QTreeWidget::itemCollapsed, this, &CAddressBookTree::Collapsed);
  connect(this, &QTreeWidget::currentItemChanged, this, &CAddressBookTree::CurrentChanged);
}

// No book counts as read-only, so code past this test may use m_Book without checking it.
bool CAddressBookTree::ReadOnly() const { return !m_Book || m_Book->IsReadOnly(); }

void CAddressBookTree::Changed() const {
  m_Book->SetModifiedFlag(true);
  if (CDocument* owner = m_Book->GetOwner()) owner->UpdateAllViews(nullptr, 0);
}

CVorData* CAddressBookTree::RecordOf(const QTreeWidgetItem* item) {
  return item ? static_cast<CVorData*>(item->data(0, kRecordRole).value<void*>()) : nullptr;
}

CPerson* CAddressBookTree::EntryOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  // An address item sits below its entry, so the parent's record is the entry; a top-level item is
  // the entry itself.
  return static_cast<CPerson*>(RecordOf(item->parent() ? item->parent() : item));
}

CAddress* CAddressBookTree::AddressOf(const QTreeWidgetItem* item) {
  return item && item->parent() ? static_cast<CAddress*>(RecordOf(item)) : nullptr;
}

QTreeWidgetItem* CAddressBookTree::ItemOf(const CPerson* entry) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (RecordOf(topLevelItem(i)) == entry) return topLevelItem(i);
  return nullptr;
}

// Sorts the book's own list and not a copy. Each key is computed once, entries with equal keys
// keep their order, and only ownership moves, so pointers to the records stay valid.
void CAddressBookTree::SortByName(CObList& entries) {
  std::vector<std::pair<std::string, std::unique_ptr<CObject>>> items;
  while (!entries.IsEmpty()) {
    std::unique_ptr<CObject> entry = entries.RemoveAt(entries.begin());
    std::string key = CAddressBook::NameKey(static_cast<const CPerson*>(entry.get())->GetName());
    items.emplace_back(std::move(key), std::move(entry));
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& item : items) entries.AddTail(std::move(item.second));
}

QTreeWidgetItem* CAddressBookTree::AddItem(QTreeWidgetItem* parent, CVorData* record, const QString& label,
                                           int image) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, label);
  item->setIcon(0, Icon(image));
  // The pointer is stored as CVorData* and read back as the same type in RecordOf; a void* made
  // from a derived pointer need not hold the same address.
  item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(record)));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A list's members are edited in their own entry; a read-only book is not edited at all.
  const bool listMember = parent && EntryOf(parent)->GetKind() == CPerson::kList;
  if (!listMember && !ReadOnly()) flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  return item;
}

// Deletes every item, so item pointers held by a caller are invalid afterwards; records are kept
// and can be found again with ItemOf. Without a book or its entries the tree is left empty.
void CAddressBookTree::Refresh(int kind) {
  m_Kind = kind;
  setUpdatesEnabled(false);
  // Without the block, clearing and expanding would run the handlers below and change the very
  // flags this rebuild reads.
  const QSignalBlocker block(this);
  clear();
  if (CObList* entries = m_Book ? m_Book->GetEntries() : nullptr) {
    SortByName(*entries);
    for (const auto& ob : *entries) {
      auto* entry = static_cast<CPerson*>(ob.get());
      if (entry->GetKind() != kind) continue;
      QTreeWidgetItem* item =
          AddItem(nullptr, entry, entry->GetName(), entry->GetKind() == CPerson::kList ? kList : kIndividual);
      const CObList* addresses = entry->GetAddresses();
      // Children are made only when an entry is expanded, so a collapsed entry with addresses has
      // to be told to show its expander.
      item->setChildIndicatorPolicy(addresses && !addresses->IsEmpty()
                                        ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
      if (entry->GetFlags() & CPerson::kFlagExpanded) {
        // The signals are blocked, so expanding the item would not fill it; that is done here by
        // hand.
        FillChildren(item);
        item->setExpanded(true);
      }
      if (entry->GetFlags() & CPerson::kFlagSelected) setCurrentItem(item);
    }
  }
  setUpdatesEnabled(true);
  viewport()->update();
}

void CAddressBookTree::FillChildren(QTreeWidgetItem* item) {
  const QSignalBlocker block(this);
  // Old children go first, otherwise expanding an entry a second time would show its addresses
  // twice.
  for (QTreeWidgetItem* child : item->takeChildren()) delete child;
  CPerson* entry = EntryOf(item);
  entry->SetFlags(entry->GetFlags() | CPerson::kFlagExpanded);
  if (CObList* addresses = entry->GetAddresses())
    for (const auto& ob : *addresses) {
      auto* address = static_cast<CAddress*>(ob.get());
      // Members of a list are shown by the name the book finds for the address, given the list's
      // own name to leave out; an individual shows the address itself.
      const QString label = entry->GetKind() == CPerson::kList && m_Book
                                ? m_Book->LookupNameExcept(*address, entry->GetName())
                                : address->GetAddress();
      AddItem(item, address, label, TypeImage(address->GetType()));
    }
}

void CAddressBookTree::DeleteItem(QTreeWidgetItem* item) {
  // Deleting the current item makes the tree choose another one; the block keeps that change from
  // CurrentChanged.
  const QSignalBlocker block(this);
  delete item;
}

void CAddressBookTree::Expanded(QTreeWidgetItem* item) {
  if (!item->parent()) FillChildren(item);
}

void CAddressBookTree::Collapsed(QTreeWidgetItem* item) {
  if (item->parent()) return;
  CPerson* entry = EntryOf(item);
  // Only the flag is cleared; the children stay in the tree until the next fill or rebuild
  // replaces them.
  entry->SetFlags(entry->GetFlags() & ~DWORD{CPerson::kFlagExpanded});
}

void CAddressBookTree::mousePressEvent(QMouseEvent* event) {
  // Set just while the base class handles the input, so CurrentChanged can tell the user's
  // selection from a setCurrentItem in code.
  m_UserInput = true;
  QTreeWidget::mousePressEvent(event);
  m_UserInput = false;
}

void CAddressBookTree::keyPressEvent(QKeyEvent* event) {
  m_UserInput = true;
  QTreeWidget::keyPressEvent(event);
  m_UserInput = false;
}

void CAddressBookTree::CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  if (!m_UserInput) return;
  // Either item may be null, as with the first selection, and then has no record to change.
  if (CVorData* lost = RecordOf(previous)) lost->SetFlags(lost->GetFlags() & ~DWORD{CVorData::kFlagSelected});
  if (CVorData* got = RecordOf(current)) got->SetFlags(got->GetFlags() | CVorData::kFlagSelected);
}

void CAddressBookTree::contextMenuEvent(QContextMenuEvent* event) {
  if (ReadOnly()) return;
  QMenu menu(this);
  const std::pair<const char*, int> items[] = {{"Add &Individual", 40001}, {"Add &List", 40002},
                                               {"Add &Address", 40003},    {nullptr, 0},
                                               {"&Edit", 32794},           {"&Delete", 40004},
                                               {nullptr, 0},               {"&Print", 32805}};
  for (const auto& [text, id] : items) {
    if (!text) {
      menu.addSeparator();
      continue;
    }
    menu.addAction(QString::fromLatin1(text))->setData(id);
  }
  // Centred on the point horizontally.
  const QPoint at = event->globalPos() - QPoint(menu.sizeHint().width() / 2, 0);
  // A menu closed without a choice gives null and sends no command; the tree itself runs none, it
  // only passes the number on.
  if (QAction* chosen = RunMenu(menu, at)) emit commandChosen(chosen->data().toInt());
}

void CAddressBookTree::LabelEdited(const QModelIndex& index, const QString& text) {
  QTreeWidgetItem* item = itemFromIndex(index);
  if (!item || ReadOnly()) return;
  CPerson* entry = EntryOf(item);
  if (CAddress* address = AddressOf(item)) {
    if (text == address->GetAddress()) return;
    address->SetAddress(text);
    // An individual's changed address is entered in the book's index under the individual's name;
    // a list's member is not.
    if (entry->GetKind() == CPerson::kIndividual) m_Book->AddToIndex(entry->GetName(), *address);
    item->setText(0, text);
    Changed();
    return;
  }
  if (text == entry->GetName()) return;
  const QString oldName = entry->GetName();
  entry->SetName(text);
  item->setText(0, text);
  // The rebuild frees the item being edited: it waits until the editor is gone.
  QTimer::singleShot(0, this, [this, entry, oldName] { FinishRename(entry, oldName); });
}

// Runs after the label editor has closed. The refresh follows the rename whatever its result, so a
// refused name is replaced on screen by the old one.
void CAddressBookTree::FinishRename(CPerson* entry, QString oldName) {
  RenameEntry(*m_Book, entry, oldName);
  Refresh(m_Kind);
  Changed();
}

// Settles a rename after the entry already has its new name. On a clash the old name is put back,
// the user is told and the result is false; otherwise the entry is taken out and added again.
// After true the entry has been freed, so callers must not use the pointer and must rebuild items
// that hold it.
bool CAddressBookTree::RenameEntry(CAddressBook& book, CPerson* entry, const QString& oldName) {
  CObList* entries = book.GetEntries();
  if (!entries) return false;
  const auto self = entries->Find(entry);
  if (self == entries->end()) return false;
  const std::string key = CAddressBook::NameKey(entry->GetName());
  for (const auto& ob : *entries) {
    const auto* other = static_cast<const CPerson*>(ob.get());
    if (other == entry || CAddressBook::NameKey(other->GetName()) != key) continue;
    // A list loses any clash of names. An individual loses only if the other entry has an address
    // of the same type and text as its own first one: with type 1 "555" on both sides it loses,
    // with type 2 on the other side it does not. An individual without addresses does not lose.
    bool loses = entry->GetKind() != CPerson::kIndividual;
    const CObList* mine = entry->GetAddresses();
    if (!loses && mine && !mine->IsEmpty()) {
      const auto* first = static_cast<const CAddress*>(mine->begin()->get());
      if (const CObList* theirs = other->GetAddresses())
        loses = std::any_of(theirs->begin(), theirs->end(), [first](const auto& a) {
          const auto* address = static_cast<const CAddress*>(a.get());
          return address->GetType() == first->GetType() &&
                 address->GetAddress().compare(first->GetAddress(), Qt::CaseInsensitive) == 0;
        });
    }
    if (loses) {
      const QString taken = entry->GetName();
      entry->SetName(oldName);
      AppMessageBox(QStringLiteral("The name %1 is already in use; the entry keeps its name %2.").arg(taken, oldName),
                    MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    // Only the first other entry with the same key is weighed.
    break;
  }
  if (entry->GetKind() == CPerson::kIndividual) book.IndexEntry(*entry);
  // Holds the entry until the function returns, so AddEntry can still read it; taking it out first
  // also keeps AddEntry from meeting the entry itself in the list.
  std::unique_ptr<CObject> out = entries->RemoveAt(self);
  book.AddEntry(entry, TRUE);
  return true;
}
