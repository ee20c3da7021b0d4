/*
 * Fills the common message dialog from an outgoing record and adds a row with its recipients'
 * addresses joined into one line.
 */
#include "ui/outmessagedlg.h"

#include "data/address.h"
#include "data/outmessage.h"

COutMessageDlg::COutMessageDlg(const COutMessage& record, QWidget* parent) : MessageViewDlg(parent) {
  ShowCommon(record.ToMultiLineText(), record.GetOptions(), record.GetTimeText());
  AddValue(QStringLiteral("From"), 1019, RecipientsText(record));
}

QString COutMessageDlg::RecipientsText(const COutMessage& record) {
  QString text;
  if (const CObList* to = record.GetRecipients())
    for (const auto& ob : *to)
      if (const auto* a = dynamic_cast<const CAddress*>(ob.get())) text += a->GetAddress() + QStringLiteral(" , ");
  // Recipients a and b give "a , b , ", cut to "a , b "; without a comma the text stays empty.
  const qsizetype comma = text.lastIndexOf(u',');
  if (comma >= 0) text.truncate(comma);
  return text;
}
