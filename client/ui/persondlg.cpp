/*
 * Edits one person by way of a private copy. The list rows hold pointers to the addresses inside
 * that copy, so adding, editing and deleting work on the copy directly and the list only displays
 * it. OK writes the name and addresses back to the caller's entry; Cancel drops the copy and
 * leaves the entry as it was. RunPersonDlg wraps this in one modal run.
 */
#include "ui/persondlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/address.h"
#include "data/person.h"
#include "ui/addresslistbox.h"

// The entry is copied at once, so it must not be null, and it must outlive the dialog because
// accept writes to it.
CPersonDlg::CPersonDlg(CAddressBook* book, CPerson* entry, QWidget* parent)
    : QDialog(parent), m_Book(book), m_Entry(entry), m_WorkingCopy(std::make_unique<CPerson>(*entry)) {
  setWindowTitle(QStringLiteral("Address"));
  m_NameEdit = new QLineEdit(this);
  m_NameEdit->setObjectName(QStringLiteral("id1703"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Name:"), m_NameEdit);

  auto* group = new QGroupBox(QStringLiteral("Add&resses"), this);
  m_AddressList = new CAddressListBox(group);
  m_AddressList->setObjectName(QStringLiteral("id1706"));
  auto button = [group](const QString& text, const char* name) {
    auto* b = new QPushButton(text, group);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, so Enter could press one of these; switching that
    // off leaves Enter to OK.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = button(QStringLiteral("&Add"), "id1707");
  QPushButton* edit = button(QStringLiteral("&Edit"), "id1043");
  QPushButton* remove = button(QStringLiteral("&Delete"), "id1044");
  group->setFocusProxy(m_AddressList);
  auto* buttonColumn = new QVBoxLayout;
  buttonColumn->addWidget(add);
  buttonColumn->addWidget(edit);
  buttonColumn->addWidget(remove);
  buttonColumn->addStretch();
  auto* groupLayout = new QHBoxLayout(group);
  groupLayout->addWidget(m_AddressList);
  groupLayout->addLayout(buttonColumn);
  connect(add, &QPushButton::clicked, this, &CPersonDlg::Add);
  connect(edit, &QPushButton::clicked, this, &CPersonDlg::Edit);
  connect(remove, &QPushButton::clicked, this, &CPersonDlg::Delete);
  connect(m_AddressList, &CAddressListBox::doubleClicked, this, &CPersonDlg::Edit);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPersonDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CPersonDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(group);
  layout->addWidget(buttons);

  m_NameEdit->setText(m_WorkingCopy->GetName());
  m_AddressList->SetBook(m_Book);
  m_AddressList->SetShowNames(false);
  Fill();
  m_NameEdit->setFocus();
}

CPersonDlg::~CPersonDlg() = default;

// Rebuilds the rows from the working copy. Addresses with empty text get no row, so a row number
// need not equal the position in the address list; the other methods therefore go by the row's
// pointer.
void CPersonDlg::Fill() {
  m_AddressList->ResetContent();
  CObList& addresses = m_WorkingCopy->Addresses();
  for (const auto& ob : addresses) {
    auto* address = static_cast<CAddress*>(ob.get());
    if (!address->GetAddress().isEmpty()) m_AddressList->AddItem({QString(), address, &addresses});
  }
}

void CPersonDlg::Add() {
  CAddress address(1, QString());
  address.SetMaxLength(CAddress::kDefaultMaxLength);
  // A cancelled editor or an empty address adds nothing.
  if (!m_EditAddress(this, address) || address.GetAddress().isEmpty()) return;
  CObList& addresses = m_WorkingCopy->Addresses();
  // The row must point to the object the list owns, not to the local one, which ends with this
  // call.
  auto* copy = static_cast<CAddress*>(addresses.AddTail(std::make_unique<CAddress>(address)));
  m_AddressList->AddItem({QString(), copy, &addresses});
}

void CPersonDlg::Edit() {
  const int row = m_AddressList->GetCurSel();
  if (row < 0) return;
  CAddress* address = m_AddressList->GetItem(row).Address;
  // The editor changes the address in place and the row refers to that same object, so a repaint
  // is enough.
  if (address && m_EditAddress(this, *address)) m_AddressList->viewport()->update();
}

void CPersonDlg::Delete() {
  const int row = m_AddressList->GetCurSel();
  if (row < 0) return;
  const CAddress* address = m_AddressList->GetItem(row).Address;
  // Taken out by pointer, then the rows are rebuilt so that none still refers to the removed
  // address.
  m_WorkingCopy->Addresses().Take(address);
  Fill();
  // The selection stays at the same row number, or moves up one when the last row went: of three
  // rows, deleting row 0 selects 0 and deleting row 2 selects 1. Deleting the only row passes -1.
  m_AddressList->SetCurSel(row < m_AddressList->GetCount() ? row : row - 1);
}

void CPersonDlg::accept() {
  m_WorkingCopy->SetName(m_NameEdit->text());
  m_Entry->CopyFrom(*m_WorkingCopy);
  // Added after the copy, so that CopyFrom cannot overwrite it, and or-ed in to keep the entry's
  // other flags.
  m_Entry->SetFlags(m_Entry->GetFlags() | CPerson::kFlagExpanded);
  // The copy is gone from here on, so a dialog object can be accepted only once; RunPersonDlg
  // builds a new one for each run.
  m_WorkingCopy.reset();
  QDialog::accept();
}

bool RunPersonDlg(QWidget* parent, CAddressBook* book, CPerson& entry) {
  CPersonDlg dialog(book, &entry, parent);
  return dialog.exec() == QDialog::Accepted;
}
