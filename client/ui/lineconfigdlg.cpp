/*
 * Turns a line configuration into controls and the controls back into a configuration. The
 * constructor copies the given values into the widgets and keeps no reference to them; Config
 * builds a fresh value from what the widgets hold. Edit wraps both around encoded bytes: it
 * decodes them, runs the dialog modally and encodes again only after OK.
 */
#include "ui/lineconfigdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/cp1252text.h"
#include "zelhooks.h"

CLineConfigDlg::CLineConfigDlg(const QString& lineName, const zeltapi::LineConfig& config, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("%1 Properties").arg(lineName));
  m_Speed = new QComboBox(this);
  m_Speed->setObjectName(QStringLiteral("Speed"));
  for (const uint32_t speed : zeltapi::LineSpeeds()) m_Speed->addItem(QString::number(speed), speed);
  // Matches on the number stored as item data, not on the shown text, so a speed is selected only
  // if LineSpeeds() lists it.
  m_Speed->setCurrentIndex(m_Speed->findData(config.speed));

  m_Tone = new QRadioButton(QStringLiteral("&Tone"), this);
  m_Tone->setObjectName(QStringLiteral("Tone"));
  m_Pulse = new QRadioButton(QStringLiteral("&Pulse"), this);
  m_Pulse->setObjectName(QStringLiteral("Pulse"));
  (config.dialMode == 'P' ? m_Pulse : m_Tone)->setChecked(true);
  auto* dialing = new QGroupBox(QStringLiteral("Dialing"), this);
  auto* dialingLayout = new QHBoxLayout(dialing);
  // Adding the buttons to this layout moves them into the group box; sharing that parent keeps
  // them exclusive.
  dialingLayout->addWidget(m_Tone);
  dialingLayout->addWidget(m_Pulse);

  m_HardwareFlow = new QCheckBox(QStringLiteral("&Hardware flow control (RTS/CTS)"), this);
  m_HardwareFlow->setObjectName(QStringLiteral("HardwareFlow"));
  m_HardwareFlow->setChecked(config.hardwareFlow);

  m_DialTimeout = new QSpinBox(this);
  m_DialTimeout->setObjectName(QStringLiteral("DialTimeout"));
  // The range must come before the value, because setValue clamps: under a spin box's default
  // range of 0 to 99, a timeout of 120 would turn into 99.
  m_DialTimeout->setRange(1, 255);
  m_DialTimeout->setSuffix(QStringLiteral(" seconds"));
  m_DialTimeout->setValue(config.dialTimeoutSeconds);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Port &speed:"), m_Speed);
  form->addRow(dialing);
  form->addRow(m_HardwareFlow);
  form->addRow(QStringLiteral("&Wait for the connection up to:"), m_DialTimeout);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

zeltapi::LineConfig CLineConfigDlg::Config() const {
  zeltapi::LineConfig c;
  c.speed = m_Speed->currentData().toUInt();
  // A mode other than 'P' was shown as tone, so it comes back as 'T'.
  c.dialMode = m_Pulse->isChecked() ? 'P' : 'T';
  c.hardwareFlow = m_HardwareFlow->isChecked();
  // The cast loses nothing, as the spin box stops at 255.
  c.dialTimeoutSeconds = static_cast<uint16_t>(m_DialTimeout->value());
  return c;
}

// Undecodable bytes and Cancel look the same to the caller: both give false with config untouched.
bool CLineConfigDlg::Edit(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config) {
  zeltapi::LineConfig start;
  if (!zeltapi::DecodeLineConfig(config.data(), config.size(), start)) return false;
  CLineConfigDlg dlg(FromCp1252(lineName), start, static_cast<QWidget*>(zel::WindowFromHandle(owner)));
  if (dlg.exec() != QDialog::Accepted) return false;
  config = zeltapi::EncodeLineConfig(dlg.Config());
  return true;
}
