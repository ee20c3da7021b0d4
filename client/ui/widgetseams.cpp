#include "ui/widgetseams.h"

#include <QFileDialog>

#include "data/document.h"
#include "ui/addressbookdlg.h"
#include "ui/optionssheet.h"
#include "zelhooks.h"

namespace {
const QString kStoreFilter = QStringLiteral("Page History (*.pag)");
}

int WidgetSeams::Compose(COutMessage&, CAddressBook*) { return IDCANCEL; }

void WidgetSeams::Options(CAddressBook* book) {
  COptionsSheet sheet(kAppName);
  sheet.SetAddressBook(book);
  sheet.exec();
}

void WidgetSeams::EditAddressBook(CAddressBook* book) {
  CAddressBookDlg dialog(book, m_Owner);
  dialog.exec();
}

void WidgetSeams::SendNow(COutMessage*) {}

QString WidgetSeams::AskOpenPath() {
  return QFileDialog::getOpenFileName(m_Owner, QString(), QString(), kStoreFilter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

QString WidgetSeams::AskSavePath(const QString& suggested, bool storeFilter) {
  return QFileDialog::getSaveFileName(m_Owner, QString(), suggested, storeFilter ? kStoreFilter : QString(), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}
