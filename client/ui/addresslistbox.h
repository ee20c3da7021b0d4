// A list of addresses, each row the picture of its type and its text, optionally with the owner's name
// from the address book; the Delete key removes the selected address from the list that holds it.
#pragma once
#include <cstdint>
#include <vector>

#include <QListView>

class CAddress;
class CAddressBook;
class CObList;
class QAbstractListModel;

// One row: the text shown before the address ("To:", "Reply:" or nothing), the address, and the list that
// owns it. The row never owns the address.
struct AddressItem {
  QString Text;
  CAddress* Address = nullptr;
  CObList* List = nullptr;
};

class CAddressListBox : public QListView {
  Q_OBJECT

 public:
  explicit CAddressListBox(QWidget* parent = nullptr);
  ~CAddressListBox() override;

  // Used to show names; may be null.
  void SetBook(CAddressBook* book);
  // true (the default): a known address shows as "name (address)"; false: the address alone.
  void SetShowNames(bool show);

  // Appends a row; returns its index.
  int AddItem(const AddressItem& item);
  void ResetContent();
  int GetCount() const;
  const AddressItem& GetItem(int index) const;
  // The selected row, -1 when none is.
  int GetCurSel() const;
  // Selects the row; false when there is none at index.
  bool SetCurSel(int index);
  // What the row shows after its picture: its text, a blank, and the name or the address.
  QString GetText(int index) const;

 signals:
  // The Delete key removed and freed an address whose maximum length was maxLength.
  void AddressDeleted(int32_t maxLength);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DeleteSelected();

  class Model;
  class Delegate;
  Model* m_Model;
  CAddressBook* m_Book = nullptr;
  bool m_ShowNames = true;
};
