/*
 * Opens the compose dialog and file choosers over the owner window, and passes Send Now to the
 * engine with the document and windows given to SetEngine.
 */
#include "ui/widgetseams.h"

#include <QFileDialog>

#include "engine/engineui.h"
#include "engine/sendnow.h"
#include "ui/composedlg.h"
#include "zelhooks.h"

namespace {
const QString kStoreFilter = QStringLiteral("Page History (*.pag)");
}

WidgetSeams::~WidgetSeams() = default;

// Takes over ui and destroys the previous one; doc is only borrowed and must stay alive while set.
void WidgetSeams::SetEngine(CTolvarDoc* doc, std::unique_ptr<EngineUi> ui) {
  m_Doc = doc;
  m_EngineUi = std::move(ui);
}

int WidgetSeams::Compose(COutMessage& page, CAddressBook* book) {
  CComposeDlg dialog(book, &page, m_Owner, m_Router);
  return dialog.exec();
}

void WidgetSeams::Options(CAddressBook*) {}

void WidgetSeams::EditAddressBook(CAddressBook*) {}

void WidgetSeams::SendNow(COutMessage* page) {
  // The leading :: selects the engine's free function; without it the name would find this method.
  if (m_Doc && m_EngineUi) ::SendNow(*m_Doc, *m_EngineUi, page);
}

QString WidgetSeams::AskOpenPath() {
  // Cancelling yields an empty string.
  return QFileDialog::getOpenFileName(m_Owner, QString(), QString(), kStoreFilter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

QString WidgetSeams::AskSavePath(const QString& suggested, bool storeFilter) {
  return QFileDialog::getSaveFileName(m_Owner, QString(), suggested, storeFilter ? kStoreFilter : QString(), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}
