/*
 * Lays out the window the viewers share and fills its rows. A derived viewer such as CInMessageDlg
 * calls ShowCommon for the text and the common rows, then AddValue for its own; Value later finds
 * a label again by the object name AddValue gave it.
 */
#include "ui/messageviewdlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/edittext.h"

MessageViewDlg::MessageViewDlg(QWidget* parent)
    : QDialog(parent), m_Text(new QPlainTextEdit), m_Values(new QGridLayout), m_Button(new QPushButton(QStringLiteral("Button1"))) {
  setWindowTitle(QStringLiteral("Message"));
  m_Text->setObjectName(QStringLiteral("id1004"));
  m_Text->setReadOnly(true);
  m_Text->setTabChangesFocus(true);
  m_Button->setObjectName(QStringLiteral("id1054"));
  // The widgets were created without a parent; placing them in this dialog's layout makes the
  // dialog their owner.
  auto* all = new QVBoxLayout(this);
  all->addWidget(m_Text, 1);
  all->addLayout(m_Values);
  all->addWidget(m_Button, 0, Qt::AlignRight);
  resize(360, 260);
}

// Null when no row with that id has been added.
QLabel* MessageViewDlg::Value(int id) const { return findChild<QLabel*>(QStringLiteral("id%1").arg(id)); }

// Bit 4 wins over the others, and bit 1 counts only while bit 2 is clear: 5 gives Urgent, 1 gives
// Low, and 0, 2 and 3 give Normal.
QString MessageViewDlg::PriorityText(DWORD options) {
  if (options & 4) return QStringLiteral("Urgent");
  if ((options & 1) && !(options & 2)) return QStringLiteral("Low");
  return QStringLiteral("Normal");
}

QString MessageViewDlg::SensitivityText(DWORD options) {
  return (options & 0x20) ? QStringLiteral("Confidential") : QStringLiteral("Normal");
}

void MessageViewDlg::AddValue(const QString& caption, int valueId, const QString& value) {
  // The row count is the first index past the existing rows, so rows stack in call order.
  const int row = m_Values->rowCount();
  m_Values->addWidget(new QLabel(caption), row, 0);
  auto* label = new QLabel(value);
  label->setObjectName(QStringLiteral("id%1").arg(valueId));
  // Values such as a sender ID come from the message and must not be read as markup.
  label->setTextFormat(Qt::PlainText);
  m_Values->addWidget(label, row, 1);
}

void MessageViewDlg::ShowCommon(const QString& recordText, DWORD options, const QString& time) {
  m_Text->setPlainText(EditorText(recordText));
  AddValue(QStringLiteral("Priority"), 1016, PriorityText(options));
  AddValue(QStringLiteral("Sensitivity"), 1017, SensitivityText(options));
  AddValue(QStringLiteral("Time"), 1018, time);
  m_Button->setFocus(Qt::OtherFocusReason);
  m_Button->setEnabled(false);
  m_Button->setVisible(false);
}
