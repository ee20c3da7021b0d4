// The "Address" dialog: one address-book entry's name and addresses, edited on a working copy until OK.
#pragma once
#include <functional>
#include <memory>

#include <QDialog>

#include "ui/addressdlg.h"

class CAddressBook;
class CAddressListBox;
class CPerson;
class QLineEdit;

class CPersonDlg : public QDialog {
  Q_OBJECT

 public:
  CPersonDlg(CAddressBook* book, CPerson* entry, QWidget* parent = nullptr);
  ~CPersonDlg() override;
  void SetAddressEditor(AddressEditor editor) { m_EditAddress = std::move(editor); }
  void accept() override;

 private:
  void Fill();
  void Add();
  void Edit();
  void Delete();

  CAddressBook* m_Book;
  CPerson* m_Entry;
  std::unique_ptr<CPerson> m_WorkingCopy;
  QLineEdit* m_NameEdit;
  CAddressListBox* m_AddressList;
  AddressEditor m_EditAddress = RunAddressDlg;
};

// Runs a person dialog over the entry: true when the user pressed OK. Tests put their own in its place.
using PersonEditor = std::function<bool(QWidget* parent, CAddressBook* book, CPerson& entry)>;
bool RunPersonDlg(QWidget* parent, CAddressBook* book, CPerson& entry);
