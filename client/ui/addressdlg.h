// The "Create/Edit Address" dialog: one address's text, type, usage code and maximum message length.
#pragma once
#include <functional>

#include <QDialog>

class CAddress;
class QComboBox;
class QLineEdit;

class CAddressDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxLength = 2500;

  explicit CAddressDlg(QWidget* parent = nullptr);
  // The address edited; its values fill the fields.
  void SetAddress(CAddress* address);
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A PIN takes digits only as typed; what the field holds already stays.
  bool DigitsOnly() const;

  CAddress* m_Target = nullptr;
  QLineEdit* m_AddressEdit;
  QComboBox* m_TypeList;
  QLineEdit* m_UsageEdit;
  QLineEdit* m_MaxLengthEdit;
};

// Runs an address dialog over the address: true when the user pressed OK. Tests put their own in its place.
using AddressEditor = std::function<bool(QWidget* parent, CAddress& address)>;
bool RunAddressDlg(QWidget* parent, CAddress& address);
