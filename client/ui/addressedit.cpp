/*
 * Turns keys into recipients in three steps. Typing completes the text to an entry's name,
 * releasing Up or Down steps through the entries, and Enter sends copies of addresses to the
 * owner. The first two leave the entry shown in m_Current and its index in m_Position; Enter sends
 * that entry's addresses or, when m_Current is null, the text itself as an address. m_Current
 * points into the book, so BookChanged must run when entries may have gone.
 */
#include "ui/addressedit.h"

#include <memory>

#include <QKeyEvent>
#include <QMenu>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "framework/messagebox.h"
#include "zelhooks.h"
#include "ui/addresspictures.h"
#include "ui/addresssink.h"

namespace {

constexpr int kBackspace = 8;

CPerson* EntryAt(CObList& entries, int32_t index) {
  return index < 0 ? nullptr : entries.At<CPerson>(static_cast<size_t>(index));
}

}  // namespace

CAddressEdit::CAddressEdit(QWidget* parent)
    : QLineEdit(parent), m_RunMenu([](QMenu& menu, const QPoint& at) { return menu.exec(at); }) {}

void CAddressEdit::SetBook(CAddressBook* book) {
  m_Book = book;
  BookChanged();
}

void CAddressEdit::BookChanged() {
  m_Current = nullptr;
  m_Position = -1;
}

CObList* CAddressEdit::Entries() {
  if (!m_Book) return nullptr;
  CObList* entries = m_Book->GetEntries();
  if (!entries) AppMessageBox(m_Book->GetLastError(), MB_OK, m_Book->GetLastErrorCaption());
  return entries;
}

void CAddressEdit::GetSel(int& start, int& end) const {
  if (hasSelectedText()) {
    start = selectionStart();
    end = selectionEnd();
  } else {
    start = end = cursorPosition();
  }
}

// m_Position counts every element, person or not, so that it stays an index Cycle can go on from.
// A miss sets it to -1, after which Down starts at the first entry.
bool CAddressEdit::FindCompletion(const QString& prefix, QString& name) {
  CObList* entries = Entries();
  if (!entries) return false;
  m_Position = -1;
  const QString lower = prefix.toLower();
  for (const auto& ob : *entries) {
    ++m_Position;
    auto* entry = dynamic_cast<CPerson*>(ob.get());
    if (!entry) continue;
    const QString entryName = entry->GetName();
    if (entryName.size() >= lower.size() && entryName.left(lower.size()).toLower() == lower) {
      name = entryName;
      m_Current = entry;
      return true;
    }
  }
  m_Position = -1;
  return false;
}

// With "Anna" as the first match and "An" typed, the field shows "Anna" with "na" selected. Typing
// n cuts the text at the selection's start, adds the letter to get "Ann", and leaves only the last
// "a" selected.
bool CAddressEdit::CompleteTyping(int c) {
  int start = 0;
  int end = 0;
  GetSel(start, end);
  // Takes in the character before the selection too, so that Backspace shortens the typed part and
  // not only the completed tail. When nothing completes, the base class deletes this wider
  // selection.
  if (c == kBackspace && start > 0) {
    --start;
    setSelection(start, end - start);
  }
  QString typed = text();
  m_Current = nullptr;
  typed.truncate(start);  // the completed tail and everything after it goes
  if (c >= 32 && c <= 126) typed += QChar(c);
  QString name;
  if (!typed.isEmpty() && FindCompletion(typed, name)) {
    setText(name);
    // The negative length selects backwards from the end, which leaves the caret after the typed
    // part: 3 - 4 = -1 for "Ann" in "Anna".
    setSelection(static_cast<int>(name.size()), static_cast<int>(typed.size() - name.size()));
    return true;
  }
  return false;
}

void CAddressEdit::Cycle(bool down) {
  CObList* entries = Entries();
  if (!entries || entries->IsEmpty()) return;
  const auto count = static_cast<int32_t>(entries->GetCount());
  // Up from the first entry, or from -1, goes to the last: with three entries, 0 becomes 2. An
  // index that yields no person falls back to 0 below.
  if (down)
    ++m_Position;
  else
    m_Position = m_Position <= 0 ? count - 1 : m_Position - 1;
  if (m_Position < 0) m_Position = 0;
  CPerson* entry = EntryAt(*entries, m_Position);
  if (!entry) {
    m_Position = 0;
    entry = EntryAt(*entries, 0);
    if (!entry) return;
  }
  if (!entry->GetName().isEmpty()) setText(entry->GetName());
  m_Current = entry;
  setSelection(static_cast<int>(text().size()), -static_cast<int>(text().size()));  // caret at the start
}

void CAddressEdit::Send(const CAddress& address) {
  auto copy = std::make_unique<CAddress>(address);
  if (m_Owner) m_Owner->OnAddressAdd(copy);
  // a copy the owner did not take is freed here
}

void CAddressEdit::SendAddresses() {
  if (m_Current) {
    const CObList* addresses = m_Current->GetAddresses();
    const size_t count = addresses ? addresses->GetCount() : 0;
    if (count == 0) return;
    if (count == 1 || m_Current->GetKind() == CPerson::kList) {
      for (const auto& ob : *addresses)
        if (auto* a = dynamic_cast<const CAddress*>(ob.get())) Send(*a);
    } else {
      QMenu menu(this);
      std::vector<std::pair<QAction*, const CAddress*>> choices;
      for (const auto& ob : *addresses) {
        auto* a = dynamic_cast<const CAddress*>(ob.get());
        if (!a) continue;
        QAction* action = menu.addAction(AddressTypeIcon(a->GetType()), a->GetAddress());
        choices.emplace_back(action, a);
      }
      QAction* chosen = m_RunMenu(menu, mapToGlobal(rect().bottomLeft()));
      const CAddress* address = nullptr;
      for (const auto& [action, a] : choices)
        if (action == chosen) address = a;
      // A dismissed menu matches no action, so nothing is sent and the text and m_Current stay for
      // another try.
      if (!address) return;
      Send(*address);
    }
    m_Current = nullptr;
    clear();
    return;
  }
  const QString typed = text();
  if (typed.isEmpty()) return;
  // Text with no current entry goes out as type 1, unless an entry holds exactly the same address,
  // whose type, usage code and length are then taken over.
  CAddress address(1, typed);
  if (CObList* entries = Entries()) {
    const CAddress* found = nullptr;
    for (const auto& ob : *entries) {
      auto* entry = dynamic_cast<const CPerson*>(ob.get());
      if (!entry || !entry->GetAddresses()) continue;
      for (const auto& a : *entry->GetAddresses()) {
        auto* stored = dynamic_cast<const CAddress*>(a.get());
        if (stored && stored->GetAddress() == typed) {
          found = stored;
          break;
        }
      }
      if (found) break;
    }
    if (found) {
      address.SetType(found->GetType());
      address.SetUsageCode(found->GetUsageCode());
      address.SetMaxLength(found->GetMaxLength());
    }
  }
  Send(address);
  m_Current = nullptr;
  clear();
}

void CAddressEdit::keyPressEvent(QKeyEvent* event) {
  const bool commandKey = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !commandKey) {
    SendAddresses();
    event->accept();  // Enter adds the address; it never presses the dialog's default button
    return;
  }
  int c = -1;
  if (event->key() == Qt::Key_Backspace && !commandKey)
    c = kBackspace;
  else if (!commandKey && event->text().size() == 1 && event->text()[0].unicode() >= 32)
    c = event->text()[0].unicode();
  if (c >= 0 && CompleteTyping(c)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CAddressEdit::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat is skipped, so holding the key down moves one entry only.
  if (!event->isAutoRepeat() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up))
    Cycle(event->key() == Qt::Key_Down);
  QLineEdit::keyReleaseEvent(event);
}
