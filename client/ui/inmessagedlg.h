// A received page shown read-only: text, sender, sender ID, priority, sensitivity and time.
#pragma once
#include "ui/messageviewdlg.h"

class CInMessage;

class CInMessageDlg : public MessageViewDlg {
  Q_OBJECT

 public:
  CInMessageDlg(const CInMessage& record, QWidget* parent = nullptr);
};
