/*
 * Edits the connection settings and, for dial-up, drives the engine's telephony device to list,
 * select and configure a line. Fill reads the profile into members and controls, UpdateControls
 * brings controls and device in line with the chosen type, and ReadBack writes everything to the
 * profile. The engine is attached only when dial-up is first shown. Engine calls go through Call,
 * whose failures clear m_Usable, and the line methods then do nothing while Usable() is false.
 */
#include "ui/deliverpage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "data/profile.h"
#include "engine/adapters.h"
#include "engine/engineerrors.h"
#include "engine/enginesettings.h"
#include "ui/fieldcheck.h"
#include "ui/waitcursor.h"

namespace s = engine_settings;

namespace {

const QString kTapiConfig = QStringLiteral("TAPI Config");


}  // namespace

CDeliverPage::CDeliverPage(QWidget* parent)
    : COptionsPage(parent),
      m_IPHost(s::kDefaultIpHost),
      m_IPPort(s::kDefaultIpPort),
      m_PhoneNumber(s::kDefaultPhoneNumber),
      m_Handle(zel::RegisterWindow(this)) {
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  m_Internet = new QRadioButton(QStringLiteral("Use &Internet"), this);
  named(m_Internet, "Internet");
  m_HostEdit = new QLineEdit(this);
  named(m_HostEdit, "IPHost");
  m_PortEdit = new QLineEdit(this);
  named(m_PortEdit, "IPPort");
  m_DialUp = new QRadioButton(QStringLiteral("&Dial direct as needed"), this);
  named(m_DialUp, "DialUp");
  m_PhoneEdit = new QLineEdit(this);
  named(m_PhoneEdit, "PhoneNumber");
  m_LineList = new QComboBox(this);
  named(m_LineList, "LineList");
  m_ConfigureButton = new QPushButton(QStringLiteral("&Configure..."), this);
  named(m_ConfigureButton, "Configure");
  // Keeps Enter in a dialog from triggering this button when it has the focus.
  m_ConfigureButton->setAutoDefault(false);

  auto* internet = new QFormLayout;
  internet->addRow(QStringLiteral("IP &Host:"), m_HostEdit);
  internet->addRow(QStringLiteral("IP P&ort:"), m_PortEdit);
  auto* dialUp = new QFormLayout;
  dialUp->addRow(QStringLiteral("&Phone Number:"), m_PhoneEdit);
  dialUp->addRow(QStringLiteral("Dial &Using:"), m_LineList);
  dialUp->addRow(QString(), m_ConfigureButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_Internet);
  layout->addLayout(internet);
  layout->addWidget(m_DialUp);
  layout->addLayout(dialUp);
  layout->addStretch();

  // The clicked signal comes from the user and not from setChecked, so UpdateControls can set both
  // radio buttons without calling itself again.
  connect(m_Internet, &QRadioButton::clicked, this, [this] {
    m_ConnectionType = s::kDeviceSocket;
    UpdateControls();
  });
  connect(m_DialUp, &QRadioButton::clicked, this, [this] {
    m_ConnectionType = s::kDeviceTapi;
    UpdateControls();
  });
  // The activated signal is likewise sent only for a user's choice; after filling the list in
  // code, UpdateControls calls LineChanged itself.
  connect(m_LineList, &QComboBox::activated, this, &CDeliverPage::LineChanged);
  connect(m_ConfigureButton, &QPushButton::clicked, this, &CDeliverPage::Configure);
}

// The device was attached through the root and is released before it. Both go before the window
// handle, which the engine may have been given for its configuration dialog.
CDeliverPage::~CDeliverPage() {
  m_Device.reset();
  m_Root.reset();
  zel::UnregisterWindow(m_Handle);
}

// Turns the two engine exception types into a false result and marks the lines unusable; other
// exceptions pass through. Success does not set m_Usable again, which is left to UpdateControls.
template <class F>
bool CDeliverPage::Call(F&& call) {
  try {
    call();
    return true;
  } catch (const DispatchException&) {
  } catch (const OleException&) {
  }
  m_Usable = false;
  return false;
}

// The current members serve as defaults, so a value absent from the profile keeps what the
// constructor or an earlier read gave it.
void CDeliverPage::Fill() {
  Profile& p = AppProfile();
  m_ConnectionType = p.GetInt(s::kCommunication, s::kType, m_ConnectionType);
  m_PhoneNumber = p.GetString(s::kCommunication, s::kPhoneNumber, m_PhoneNumber);
  m_IPHost = p.GetString(s::kCommunication, s::kIpHost, m_IPHost);
  m_IPPort = p.GetInt(s::kCommunication, s::kIpPort, m_IPPort);
  m_TAPILine = p.GetInt(s::kCommunication, s::kTapiLine, m_TAPILine);
  // Before the engine has been tried there is no device to configure; ListLines then loads the
  // configuration once a device exists and the saved line is found.
  if (m_EngineReady && m_ConnectionType == s::kDeviceTapi) LoadConfiguration();
  m_HostEdit->setText(m_IPHost);
  m_PortEdit->setText(QString::number(m_IPPort));
  m_PhoneEdit->setText(m_PhoneNumber);
}

void CDeliverPage::Initialise() { UpdateControls(); }

// The port is checked before anything is stored, so a rejected one leaves both the members and the
// profile as they were. The settings of both connection types are written, whichever is chosen.
bool CDeliverPage::ReadBack() {
  const std::optional<int> port = CheckInteger(m_PortEdit);
  if (!port) return false;
  m_IPHost = m_HostEdit->text();
  m_IPPort = *port;
  m_PhoneNumber = m_PhoneEdit->text();
  Profile& p = AppProfile();
  p.WriteInt(s::kCommunication, s::kType, m_ConnectionType);
  p.WriteString(s::kCommunication, s::kIpHost, m_IPHost);
  p.WriteInt(s::kCommunication, s::kIpPort, m_IPPort);
  p.WriteInt(s::kCommunication, s::kTapiLine, m_TAPILine);
  p.WriteString(s::kCommunication, s::kPhoneNumber, m_PhoneNumber);
  if (m_EngineReady && m_ConnectionType == s::kDeviceTapi) StoreConfiguration();
  return true;
}

// Runs after each choice of type as well as at the start. An unknown type leaves the controls
// alone.
void CDeliverPage::UpdateControls() {
  if (m_Device) {
    const bool typeSet = Call([this] { m_Device->Device().SetType(m_ConnectionType); });
    // Choosing dial-up again can make the lines usable after an earlier failure. Success with the
    // internet type leaves m_Usable unchanged.
    if (m_ConnectionType == s::kDeviceTapi) m_Usable = typeSet;
  }
  if (m_ConnectionType != s::kDeviceSocket && m_ConnectionType != s::kDeviceTapi) return;
  const bool dialUp = m_ConnectionType == s::kDeviceTapi;
  m_Internet->setChecked(!dialUp);
  m_DialUp->setChecked(dialUp);
  m_LineList->setEnabled(dialUp);
  m_ConfigureButton->setEnabled(dialUp);
  m_HostEdit->setEnabled(!dialUp);
  m_PortEdit->setEnabled(!dialUp);
  m_PhoneEdit->setEnabled(dialUp);
  if (!dialUp) return;
  {
    const WaitCursor wait;
    if (!m_EngineReady) {
      // Set before the attempt and not after it, so attaching is tried once in the page's life. It
      // therefore means "tried", not "succeeded"; m_Device shows whether there is a device.
      m_EngineReady = true;
      auto root = std::make_unique<CPagerSession>();
      auto device = std::make_unique<CPagerDevice>();
      // Starting from a failure code lets the test below also catch an exception, which would
      // leave hr unassigned. The second attach starts with a success code in hr, so there the
      // result of Call must be tested too.
      HRESULT hr = E_FAIL;
      Call([&] { hr = root->Attach(); });
      if (SUCCEEDED(hr) && root->Root()) {
        m_Root = std::move(root);
        if (Call([&] { hr = device->Attach(m_Root->Root()); }) && SUCCEEDED(hr) && device->Device()) {
          m_Device = std::move(device);
          m_Usable = Call([this] { m_Device->Device().SetType(s::kDeviceTapi); });
        }
      }
    }
    ListLines();
  }
  LineChanged();
}

// Selects the saved line by looking up its id: if the id is found at index 2, port 2 is set, row 2
// selected and the saved configuration loaded.
void CDeliverPage::ListLines() {
  m_LineList->clear();
  if (!Usable()) return;
  const bool listed = Call([this] {
    const int32_t count = m_Device->Device().GetLineCount();
    for (int32_t i = 0; i < count; ++i) m_LineList->addItem(m_Device->Device().GetLineDesc(i));
  });
  // A failure partway through would leave an incomplete list, so it is emptied.
  if (!listed) {
    m_LineList->clear();
    return;
  }
  int32_t index = -1;
  if (!Call([&] { index = m_Device->Device().GetFindLine(m_TAPILine); })) return;
  // A saved line that is no longer found falls back to port 0 and the first row, or to no row if
  // the list is empty; the saved configuration is not loaded then.
  if (index < 0 || index >= m_LineList->count()) {
    Call([this] { m_Device->Device().SetPortNumber(0); });
    m_LineList->setCurrentIndex(m_LineList->count() ? 0 : -1);
    return;
  }
  if (!Call([&] { m_Device->Device().SetPortNumber(index); })) return;
  m_LineList->setCurrentIndex(index);
  LoadConfiguration();
}

// Remembers the line by its id and not by its row, then asks the engine for that id's index to set
// the port, using 0 if the index is negative. If the id cannot be read, the previous m_TAPILine
// stays.
void CDeliverPage::LineChanged() {
  const int selected = m_LineList->currentIndex();
  if (!Usable() || selected < 0) return;
  int32_t id = 0, index = -1;
  if (!Call([&] { id = m_Device->Device().GetLineID(selected); })) return;
  m_TAPILine = id;
  if (!Call([&] { index = m_Device->Device().GetFindLine(id); })) return;
  Call([&] { m_Device->Device().SetPortNumber(index < 0 ? 0 : index); });
}

void CDeliverPage::Configure() {
  if (Usable() && m_LineList->currentIndex() >= 0)
    Call([this] { m_Device->Device().EditConfiguration(static_cast<int32_t>(m_Handle)); });
}

// An absent or empty saved configuration leaves the device's own one in place.
void CDeliverPage::LoadConfiguration() {
  if (!Usable()) return;
  const std::optional<QByteArray> bytes =
      AppProfile().GetBinary(s::kCommunication, kTapiConfig, kMaxConfiguration);
  if (!bytes || bytes->isEmpty()) return;
  const ComVariant value = ComVariant::FromBytes(*bytes);
  Call([&] { m_Device->Device().SetConfiguration(value); });
}

// If the engine call fails or the value gives no bytes within kMaxConfiguration, nothing is
// written and the profile keeps its earlier configuration.
void CDeliverPage::StoreConfiguration() {
  if (!Usable()) return;
  ComVariant value;
  if (!Call([&] { value = m_Device->Device().GetConfiguration(); })) return;
  if (const std::optional<QByteArray> bytes = value.ToBytes(kMaxConfiguration))
    AppProfile().WriteBinary(s::kCommunication, kTapiConfig, *bytes);
}
