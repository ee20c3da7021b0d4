// An outgoing page shown read-only: text, recipients, priority, sensitivity and time.
#pragma once
#include "ui/messageviewdlg.h"

class COutMessage;

class COutMessageDlg : public MessageViewDlg {
  Q_OBJECT

 public:
  COutMessageDlg(const COutMessage& record, QWidget* parent = nullptr);

  // Each recipient's address followed by " , ", cut before the last comma.
  static QString RecipientsText(const COutMessage& record);
};
