// Options page "Subscriber": the subscriber's PIN, security code, sender ID and PIN type.
#pragma once
#include "ui/optionspage.h"

class QLineEdit;
class QRadioButton;

class CSubscriberPage : public COptionsPage {
  Q_OBJECT

 public:
  static constexpr int kMaxSenderId = 20;

  explicit CSubscriberPage(QWidget* parent = nullptr);
  QString Title() const override { return QStringLiteral("Subscriber"); }
  bool ReadBack() override;

 protected:
  void Fill() override;

 private:
  QString m_Pin, m_SecurityCode, m_SenderID;
  int m_PinType = 1;
  QLineEdit* m_PinEdit;
  QLineEdit* m_CodeEdit;
  QLineEdit* m_SenderEdit;
  QRadioButton* m_TwoWay;
  QRadioButton* m_OneWay;
};
