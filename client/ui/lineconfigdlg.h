// The telephony line's configuration dialog: port speed, dial mode, flow control and how long a call may
// take to connect; also the dialog the line layer shows when the engine edits a line's configuration.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

#include "lineconfig.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

class CLineConfigDlg : public QDialog {
  Q_OBJECT

 public:
  CLineConfigDlg(const QString& lineName, const zeltapi::LineConfig& config, QWidget* parent = nullptr);
  // What the controls hold now.
  zeltapi::LineConfig Config() const;

  // Shows the dialog over config's bytes, owned by the window with that handle (0: none); true, with
  // config replaced, when the user chose OK. Bytes that are not a configuration are left alone: false.
  static bool Edit(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config);

 private:
  QComboBox* m_Speed;
  QRadioButton* m_Tone;
  QRadioButton* m_Pulse;
  QCheckBox* m_HardwareFlow;
  QSpinBox* m_DialTimeout;
};
