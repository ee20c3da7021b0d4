// The message status window: a sent page's text and its delivery events, one
// branch per run of events of one recipient; a reply event's text shows when it
// is selected.
#pragma once
#include <QDialog>

class CAddressBook;
class CEvent1;
class COutMessage;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CMessageStatusDlg : public QDialog {
  Q_OBJECT

 public:
  CMessageStatusDlg(CAddressBook* book, COutMessage& message, QWidget* parent = nullptr);

  QTreeWidget* StatusTree() const { return m_Tree; }
  QPlainTextEdit* ReplyEdit() const { return m_Reply; }
  QPlainTextEdit* MessageEdit() const { return m_Message; }

  // The line of one event: recipient's name and time by type; empty for an
  // unknown type.
  static QString EventLine(const CEvent1& event, const QString& name);

 private:
  void Fill();
  void OnCurrentChanged(QTreeWidgetItem* item);

  CAddressBook* m_Book;
  COutMessage& m_Record;
  QPlainTextEdit* m_Reply;
  QTreeWidget* m_Tree;
  QPlainTextEdit* m_Message;
};
