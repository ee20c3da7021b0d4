// Options page "Retrieve": how many hours back a retrieval reaches, with a scroll bar that writes at once;
// the message kinds are kept as stored, their check boxes hidden.
#pragma once
#include "ui/optionspage.h"

class QCheckBox;
class QLineEdit;
class QScrollBar;

class CRetrievePage : public COptionsPage {
  Q_OBJECT

 public:
  static constexpr int kMinHours = 1;
  static constexpr int kMaxHours = 99;

  explicit CRetrievePage(QWidget* parent = nullptr);
  QString Title() const override { return QStringLiteral("Retrieve"); }
  bool ReadBack() override;
  QScrollBar* HoursBar() const { return m_Bar; }

 protected:
  void Fill() override;
  void Initialise() override;

 private:
  void Scrolled(int action);
  void ThumbReleased();
  void WriteHours(int hours);

  int m_New = 1, m_Filed = 1, m_Held = 1, m_Hours = 24;
  QCheckBox* m_NewBox;
  QCheckBox* m_FiledBox;
  QCheckBox* m_HeldBox;
  QLineEdit* m_HoursEdit;
  QScrollBar* m_Bar;
};
