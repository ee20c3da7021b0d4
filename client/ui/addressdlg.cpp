/*
 * Edits one address in a modal form. SetAddress keeps a pointer to the caller's object and copies
 * its values into the fields, and accept writes them back once the length has passed its check, so
 * Cancel leaves the object as it was. While a PIN type is chosen, an event filter on the address
 * field holds typed characters to digits.
 */
#include "ui/addressdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "data/address.h"
#include "ui/fieldcheck.h"

CAddressDlg::CAddressDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Create/Edit Address"));
  m_AddressEdit = new QLineEdit(this);
  m_AddressEdit->setObjectName(QStringLiteral("id1034"));
  m_AddressEdit->installEventFilter(this);
  m_TypeList = new QComboBox(this);
  m_TypeList->setObjectName(QStringLiteral("id1041"));
  m_TypeList->addItems({QStringLiteral("Two-way PIN"), QStringLiteral("One-way PIN"), QStringLiteral("E-mail Address")});
  m_UsageEdit = new QLineEdit(this);
  m_UsageEdit->setObjectName(QStringLiteral("id1040"));
  m_MaxLengthEdit = new QLineEdit(this);
  m_MaxLengthEdit->setObjectName(QStringLiteral("id1035"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Address:"), m_AddressEdit);
  form->addRow(QStringLiteral("Address &Type:"), m_TypeList);
  form->addRow(QStringLiteral("Usage &Code:"), m_UsageEdit);
  form->addRow(QStringLiteral("Maximum Message &Length:"), m_MaxLengthEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAddressDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAddressDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  m_MaxLengthEdit->setText(QStringLiteral("0"));
  // addItems has already selected the first type, so this clears it; no type is chosen until
  // SetAddress or the user sets one.
  m_TypeList->setCurrentIndex(-1);
}

void CAddressDlg::SetAddress(CAddress* address) {
  m_Target = address;
  if (!address) return;
  const int index = address->GetType() - 1;
  // Types count from 1 and rows from 0, so type 3 selects row 2; a type outside 1 to 3 selects
  // nothing.
  m_TypeList->setCurrentIndex(index >= 0 && index < m_TypeList->count() ? index : -1);
  m_AddressEdit->setText(address->GetAddress());
  m_MaxLengthEdit->setText(QString::number(address->GetMaxLength()));
  m_UsageEdit->setText(address->GetUsageCode());
}

bool CAddressDlg::DigitsOnly() const { return m_TypeList->currentIndex() == 0 || m_TypeList->currentIndex() == 1; }

bool CAddressDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_AddressEdit && event->type() == QEvent::KeyPress && DigitsOnly()) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Returning true swallows the key. Backspace and the arrows carry no printable text and pass.
    if (!text.isEmpty() && text[0].isPrint() && !text[0].isDigit()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CAddressDlg::accept() {
  // Runs before the first write, so a bad length changes nothing and keeps the dialog open.
  const std::optional<int> maxLength = CheckIntegerRange(m_MaxLengthEdit, 0, kMaxLength);
  if (!maxLength) return;
  if (m_Target) {
    m_Target->SetType(m_TypeList->currentIndex() + 1);
    m_Target->SetAddress(m_AddressEdit->text());
    m_Target->SetMaxLength(*maxLength);
    m_Target->SetUsageCode(m_UsageEdit->text());
  }
  QDialog::accept();
}

bool RunAddressDlg(QWidget* parent, CAddress& address) {
  CAddressDlg dialog(parent);
  dialog.SetAddress(&address);
  return dialog.exec() == QDialog::Accepted;
}
