// The recipient entry: completes typed text to an address-book name, cycles through the entries with the
// arrow keys, and on Enter hands copies of the chosen addresses to its owner.
#pragma once
#include <cstdint>
#include <functional>

#include <QLineEdit>

class AddressSink;
class CAddress;
class CAddressBook;
class CObList;
class CPerson;
class QMenu;

class CAddressEdit : public QLineEdit {
  Q_OBJECT

 public:
  // Shows menu at a global point and returns the action chosen, or null when it was dismissed.
  using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& at)>;

  explicit CAddressEdit(QWidget* parent = nullptr);

  // The book to complete from; null completes nothing and resolves nothing.
  void SetBook(CAddressBook* book);
  // Where the addresses go on Enter; without one each copy is freed.
  void SetOwner(AddressSink* owner) { m_Owner = owner; }
  void SetMenuRunner(MenuRunner runner) { m_RunMenu = std::move(runner); }
  // The book's entries may have changed: forgets the entry it showed.
  void BookChanged();

  // The first entry whose name starts with prefix, ignoring case: its full name, and it becomes Current.
  bool FindCompletion(const QString& prefix, QString& name);
  // Completion for one typed character c (8 for Backspace); true when c was consumed.
  bool CompleteTyping(int c);
  // Hands the chosen addresses to the owner (Enter).
  void SendAddresses();

  const CPerson* Current() const { return m_Current; }
  int32_t Position() const { return m_Position; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // The book's entries; null when there is no book or its load failed (then the book's message is shown).
  CObList* Entries();
  void Cycle(bool down);
  void Send(const CAddress& address);
  // The selection as start and end; with none, the caret stands for both.
  void GetSel(int& start, int& end) const;

  CAddressBook* m_Book = nullptr;
  AddressSink* m_Owner = nullptr;
  CPerson* m_Current = nullptr;
  int32_t m_Position = -1;
  MenuRunner m_RunMenu;
};
