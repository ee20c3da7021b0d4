/*
 * Edits the subscriber settings held in the profile. Fill loads them into members and controls,
 * and ReadBack takes the fields back and stores them one by one, stopping with false at the first
 * problem. The PIN type does not come from the fields: the radio buttons set it as they are
 * clicked.
 */
#include "ui/subscriberpage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "data/profile.h"
#include "engine/enginesettings.h"
#include "engine/securitycode.h"
#include "framework/messagebox.h"
#include "ui/fieldcheck.h"
#include "zelhooks.h"

namespace s = engine_settings;

CSubscriberPage::CSubscriberPage(QWidget* parent) : COptionsPage(parent) {
  auto* form = new QFormLayout;
  auto field = [this, form](const QString& label, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(label, edit);
    return edit;
  };
  m_PinEdit = field(QStringLiteral("Subscriber &PIN:"), "Pin");
  m_CodeEdit = field(QStringLiteral("Security &Code:"), "SecurityCode");
  // The code is shown as masking characters while it is typed.
  m_CodeEdit->setEchoMode(QLineEdit::Password);
  m_SenderEdit = field(QStringLiteral("Sender &ID:"), "SenderID");

  auto* types = new QGroupBox(this);
  auto* typesLayout = new QVBoxLayout(types);
  m_TwoWay = new QRadioButton(QStringLiteral("&Two-way Pin"), types);
  m_TwoWay->setObjectName(QStringLiteral("TwoWay"));
  m_OneWay = new QRadioButton(QStringLiteral("&One-way Pin"), types);
  m_OneWay->setObjectName(QStringLiteral("OneWay"));
  typesLayout->addWidget(m_TwoWay);
  typesLayout->addWidget(m_OneWay);
  // Qt sends clicked for user action but not for setChecked, so Fill can set a button without
  // changing m_PinType.
  connect(m_TwoWay, &QRadioButton::clicked, this, [this] { m_PinType = 1; });
  connect(m_OneWay, &QRadioButton::clicked, this, [this] { m_PinType = 2; });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(types);
  layout->addStretch();
}

void CSubscriberPage::Fill() {
  Profile& p = AppProfile();
  // The current member is the default, so a missing key keeps the value the page already has.
  m_Pin = p.GetString(s::kSubscriber, s::kPin, m_Pin);
  // The code has its own read and write functions instead of a plain profile string, because
  // storing it protected can fail.
  m_SecurityCode = ReadSecurityCode(p);
  m_SenderID = p.GetString(s::kSubscriber, s::kSenderID, m_SenderID);
  // Only 2 selects one-way. Another number, say 5, shows as two-way but stays in m_PinType and is
  // written back unless the user clicks a button.
  m_PinType = p.GetInt(s::kSubscriber, s::kPinType, m_PinType);
  m_PinEdit->setText(m_Pin);
  m_CodeEdit->setText(m_SecurityCode);
  m_SenderEdit->setText(m_SenderID);
  (m_PinType == 2 ? m_OneWay : m_TwoWay)->setChecked(true);
}

bool CSubscriberPage::ReadBack() {
  // Checked before anything is written, so a sender ID over 20 characters leaves the profile
  // unchanged.
  if (!CheckMaxChars(m_SenderEdit, kMaxSenderId)) return false;
  m_SecurityCode = m_CodeEdit->text();
  m_SenderID = m_SenderEdit->text();
  m_Pin = m_PinEdit->text();
  Profile& p = AppProfile();
  p.WriteString(s::kSubscriber, s::kPin, m_Pin);
  // On failure the user is told and focus returns to the code field. The PIN has been written by
  // then; the sender ID and PIN type have not.
  if (!WriteSecurityCode(p, m_SecurityCode)) {
    AppMessageBox(QStringLiteral("The security code could not be stored protected; it was not saved."),
                  MB_OK | MB_ICONEXCLAMATION);
    m_CodeEdit->setFocus(Qt::OtherFocusReason);
    return false;
  }
  p.WriteString(s::kSubscriber, s::kSenderID, m_SenderID);
  p.WriteInt(s::kSubscriber, s::kPinType, m_PinType);
  return true;
}
