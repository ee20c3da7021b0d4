/*
 * Runs each request of the folder views as a modal window that lives on the stack for one call, so
 * the method returns only after the user has closed it. Compose is the exception and is forwarded
 * to the document's seam.
 */
#include "ui/widgetviewseams.h"

#include <QCursor>
#include <QMenu>
#include <QPrintDialog>

#include "framework/documentseams.h"
#include "ui/inmessagedlg.h"
#include "ui/messagestatusdlg.h"
#include "ui/outmessagedlg.h"
#include "zelhooks.h"

// Each id travels as its action's data. Since 0 reports a dismissed menu, items need nonzero ids.
int WidgetViewSeams::PopupMenu(QWidget* parent, const std::vector<MenuItem>& items) {
  QMenu menu(parent);
  for (const MenuItem& item : items) menu.addAction(item.text)->setData(item.id);
  const QAction* chosen = menu.exec(QCursor::pos());
  return chosen ? chosen->data().toInt() : 0;
}

// The parent goes unused because the document seam's Compose takes none.
int WidgetViewSeams::Compose(COutMessage& page, CAddressBook* book, QWidget*) {
  return m_DocumentSeams.Compose(page, book);
}

void WidgetViewSeams::ShowInMessage(CInMessage& message, QWidget* parent) {
  CInMessageDlg dialog(message, parent);
  dialog.exec();
}

void WidgetViewSeams::ShowOutMessage(COutMessage& message, QWidget* parent) {
  COutMessageDlg dialog(message, parent);
  dialog.exec();
}

void WidgetViewSeams::ShowMessageStatus(CAddressBook* book, COutMessage& message, QWidget* parent) {
  CMessageStatusDlg dialog(book, message, parent);
  dialog.exec();
}

bool WidgetViewSeams::ChoosePrinter(QPrinter& printer, QWidget* parent) {
  // The dialog works on the caller's printer, so the user's choices are left in it.
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection);
  return dialog.exec() == QDialog::Accepted;
}

void WidgetViewSeams::Beep() { MessageBeep(MB_OK); }
