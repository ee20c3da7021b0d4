// The read-only "Message" window the out and in viewers share: the text on top, value labels below.
#pragma once
#include <QDialog>

#include "zeltypes.h"

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class MessageViewDlg : public QDialog {
  Q_OBJECT

 public:
  QLabel* Value(int id) const;
  QPlainTextEdit* TextEdit() const { return m_Text; }

  static QString PriorityText(DWORD options);
  static QString SensitivityText(DWORD options);

 protected:
  explicit MessageViewDlg(QWidget* parent);
  // A caption and its value label, named "id<valueId>".
  void AddValue(const QString& caption, int valueId, const QString& value);
  // Shows the text and the common values, then hides and disables button 1054 with the focus on it.
  void ShowCommon(const QString& recordText, DWORD options, const QString& time);

 private:
  QPlainTextEdit* m_Text;
  QGridLayout* m_Values;
  QPushButton* m_Button;
};
