// The "Address Book" dialog: individuals on the left, address lists on the right, with its own menu bar,
// the trees' context menu and the Delete key; adds, edits, deletes and prints entries and addresses.
#pragma once
#include <functional>

#include <QDialog>

#include "ui/addressdlg.h"
#include "ui/persondlg.h"

class CAddressBook;
class CAddressBookTree;
class CAddressListTree;
class CAddressTree;
class QMenuBar;
class QPrinter;
class QShortcut;

class CAddressBookDlg : public QDialog {
  Q_OBJECT

 public:
  // Asks for the printer (false: cancelled). Tests put their own in place.
  using PrinterChooser = std::function<bool(QPrinter& printer)>;

  CAddressBookDlg(CAddressBook* book, QWidget* parent = nullptr);
  ~CAddressBookDlg() override;

  CAddressTree* AddressTree() const { return m_AddressTree; }
  CAddressListTree* ListTree() const { return m_ListTree; }
  QMenuBar* Menu() const { return m_Menu; }
  void SetPersonEditor(PersonEditor editor) { m_EditPerson = std::move(editor); }
  void SetAddressEditor(AddressEditor editor) { m_EditAddress = std::move(editor); }
  void SetPrinterChooser(PrinterChooser chooser) { m_ChoosePrinter = std::move(chooser); }

  // Runs a command of the menu bar, the context menu or the Delete key.
  void OnCommand(int id);

 private:
  CAddressBookTree* FocusedTree() const;
  void RefreshTrees();
  // Marks the book modified, lets its owner update its views and rebuilds both trees.
  void Update();
  void UpdateOwner();
  void InsertIndividual();
  void InsertList();
  void InsertAddress();
  void Edit();
  void Delete();
  void Print();
  // Takes every address with the text out of every list of the book.
  void RemoveFromLists(const QString& text);

  CAddressBook* m_Book;
  CAddressTree* m_AddressTree;
  CAddressListTree* m_ListTree;
  QMenuBar* m_Menu;
  QShortcut* m_DeleteKey;
  PersonEditor m_EditPerson = RunPersonDlg;
  AddressEditor m_EditAddress = RunAddressDlg;
  PrinterChooser m_ChoosePrinter;
};
