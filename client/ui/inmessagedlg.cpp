/*
 * Fills the shared read-only message window from one received record and adds the two sender rows
 * below the common ones.
 */
#include "ui/inmessagedlg.h"

#include "data/inmessage.h"

CInMessageDlg::CInMessageDlg(const CInMessage& record, QWidget* parent) : MessageViewDlg(parent) {
  ShowCommon(record.ToMultiLineText(), record.GetOptions(), record.GetTimeText());
  AddValue(QStringLiteral("From"), 1019, record.GetSender()->GetAddress());
  AddValue(QStringLiteral("Sender ID"), 1020, record.GetSenderID());
}
