// A tree of the address book's entries of one kind, each expandable to its addresses; the entries' flags
// keep which are expanded and selected, so that a rebuild shows the same picture. Labels are edited in
// place; a right click opens the address book's context menu.
#pragma once
#include <functional>

#include <QTreeWidget>

class CAddress;
class CAddressBook;
class CObList;
class CPerson;
class CVorData;
class QMenu;

class CAddressBookTree : public QTreeWidget {
  Q_OBJECT

 public:
  // Runs a popup menu at a global point and returns the chosen action, or null. Tests put their own in place.
  using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& global)>;

  explicit CAddressBookTree(QWidget* parent = nullptr);

  void SetBook(CAddressBook* book) { m_Book = book; }
  CAddressBook* GetBook() const { return m_Book; }
  void SetMenuRunner(MenuRunner runner) { m_RunMenu = std::move(runner); }
  // Rebuilds the tree from the book's entries of that kind (0 individuals, 1 lists).
  void Refresh(int kind);
  virtual void Refresh() = 0;
  // Sorts the list by name, ignoring case; equal names keep their order.
  static void SortByName(CObList& entries);

  // The record an item stands for, the entry of an item (its own or its parent's), its address (null for
  // an entry's item).
  static CVorData* RecordOf(const QTreeWidgetItem* item);
  static CPerson* EntryOf(const QTreeWidgetItem* item);
  static CAddress* AddressOf(const QTreeWidgetItem* item);
  // The top-level item of the entry, or null.
  QTreeWidgetItem* ItemOf(const CPerson* entry) const;
  // Drops the item's children and fills them again from its entry.
  void FillChildren(QTreeWidgetItem* item);
  // Removes the item without telling anyone (its record may go next).
  void DeleteItem(QTreeWidgetItem* item);

  // Renames an entry of the book: a copy goes in again in name order. A list given a name already taken,
  // or an individual given the name of one that has its first address, keeps its old name (false), so
  // that neither the list nor any address is lost.
  static bool RenameEntry(CAddressBook& book, CPerson* entry, const QString& oldName);

 signals:
  // A command of the context menu, for the dialog.
  void commandChosen(int id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QAction* RunMenu(QMenu& menu, const QPoint& global) const { return m_RunMenu(menu, global); }
  bool ReadOnly() const;
  // Marks the book modified and lets its owner update its views.
  void Changed() const;

 private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, CVorData* record, const QString& label, int image);
  void Expanded(QTreeWidgetItem* item);
  void Collapsed(QTreeWidgetItem* item);
  void CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void LabelEdited(const QModelIndex& index, const QString& text);
  void FinishRename(CPerson* entry, QString oldName);

  CAddressBook* m_Book = nullptr;
  int m_Kind = 0;
  bool m_UserInput = false;
  MenuRunner m_RunMenu;
};
