// Options page "Connection": how the engine reaches the service, over the internet or by a dial-up call on
// a telephony line that the engine lists and configures.
#pragma once
#include <memory>

#include "ui/optionspage.h"
#include "zelhooks.h"

class CPagerDevice;
class CPagerSession;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CDeliverPage : public COptionsPage {
  Q_OBJECT

 public:
  // The largest line configuration kept in the profile.
  static constexpr qsizetype kMaxConfiguration = 64 * 1024;

  explicit CDeliverPage(QWidget* parent = nullptr);
  ~CDeliverPage() override;
  QString Title() const override { return QStringLiteral("Connection"); }
  bool ReadBack() override;
  // The page's handle in the window table, given to the engine for the line's configuration dialog.
  HWND Handle() const { return m_Handle; }

 protected:
  void Fill() override;
  void Initialise() override;

 private:
  void UpdateControls();
  void ListLines();
  void LineChanged();
  void Configure();
  void LoadConfiguration();
  void StoreConfiguration();
  // Runs one engine call; a failing one makes the engine's lines unusable for the rest of the page's life
  // (until a dial-up choice succeeds again).
  template <class F>
  bool Call(F&& call);
  bool Usable() const { return m_Device && m_Usable; }

  int m_ConnectionType = 4;
  QString m_IPHost;
  int m_IPPort;
  QString m_PhoneNumber;
  int m_TAPILine = 0;
  std::unique_ptr<CPagerSession> m_Root;
  std::unique_ptr<CPagerDevice> m_Device;
  bool m_EngineReady = false;
  bool m_Usable = false;
  HWND m_Handle;

  QRadioButton* m_Internet;
  QRadioButton* m_DialUp;
  QLineEdit* m_HostEdit;
  QLineEdit* m_PortEdit;
  QLineEdit* m_PhoneEdit;
  QComboBox* m_LineList;
  QPushButton* m_ConfigureButton;
};
