/*
 * Joins the message store to the program's windows. Commands arrive at OnCmdMsg, dialogs run
 * through m_Seams, and changes reach the windows through UpdateAllViews. The views are held as
 * plain pointers, so each one must be taken out with RemoveView before it is destroyed.
 */
#include "framework/storedocument.h"

#include <algorithm>
#include <memory>

#include <QFileInfo>

#include "data/outmessage.h"
#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/documentseams.h"
#include "framework/messagebox.h"
#include "framework/view.h"
#include "zelhooks.h"

StoreDocument::StoreDocument(CommandRouter& router, DocumentSeams& seams) : m_Router(router), m_Seams(seams) {
  m_Recent.Load();
}

BOOL StoreDocument::DoSave(const QString& path) {
  // Both paths are made absolute, so a relative and a full spelling of the kept file match. The
  // check comes before the base save: a refusal writes nothing and leaves the recent files alone.
  if (!m_Unread.isEmpty() && QFileInfo(path).absoluteFilePath() == QFileInfo(m_Unread).absoluteFilePath()) {
    SetLastError(QStringLiteral("%1 could not be read and is kept as it is; save the store under another name.")
                     .arg(m_Unread));
    return FALSE;
  }
  if (!CTolvarDoc::DoSave(path)) return FALSE;
  m_Recent.Add(GetPathName());
  return TRUE;
}

StoreDocument::~StoreDocument() = default;

void StoreDocument::AddView(View* view) { m_Views.push_back(view); }

void StoreDocument::RemoveView(View* view) { std::erase(m_Views, view); }

// Skips the sender; null equals no view, so then each one is told. The sender must have been
// passed as a View*, because the cast back from void* adjusts no pointer.
void StoreDocument::UpdateAllViews(void* sender, int64_t hint) {
  const std::vector<View*> views = m_Views;  // a view may go away while another one updates
  for (View* view : views)
    if (view != sender) view->OnUpdate(static_cast<View*>(sender), hint);
}

void StoreDocument::InitialUpdateAllViews() {
  const std::vector<View*> views = m_Views;
  for (View* view : views) view->OnInitialUpdate();
}

void StoreDocument::SetBusy(BOOL busy) { m_Router.SetBusy(busy != FALSE); }

bool StoreDocument::IsBusy() const { return m_Router.IsBusy(); }

bool StoreDocument::OnCmdMsg(int id, bool* enabled) {
  return HandleAlwaysEnabled(id, enabled, {cmd::NewPage, cmd::Options, cmd::AddressBook, cmd::Refresh, cmd::FileSave},
                             [this](int command) {
                               switch (command) {
                                 case cmd::NewPage:
                                   return OnNewPage();
                                 case cmd::Options:
                                   return OnOptions();
                                 case cmd::AddressBook:
                                   return OnAddressBook();
                                 case cmd::Refresh:
                                   return UpdateAllViews(nullptr, 0);
                                 // Stands for FileSave, the one listed command without its own
                                 // case; a command added to the list above needs a case, or it
                                 // would save.
                                 default:
                                   return OnFileSave();
                               }
                             });
}

void StoreDocument::OnNewPage() {
  auto page = std::make_unique<COutMessage>();
  const int result = m_Seams.Compose(*page, GetAddressBook());
  if (result != IDOK && result != IDYES) return;
  // Taken while page still owns the message: the move into the OutBox empties page, and SendNow
  // needs the pointer afterwards. The lock is released before the views refill and the sending
  // starts.
  COutMessage* record = page.get();
  LockOutBox();
  if (CObList* outBox = GetOutBox()) outBox->AddHead(std::move(page));
  UnlockOutBox();
  if (page) return;  // no OutBox to put it in
  SetModifiedFlag(true);
  UpdateAllViews(nullptr, 0);
  if (result == IDYES) m_Seams.SendNow(record);
}

void StoreDocument::OnOptions() {
  m_Seams.Options(GetAddressBook());
  UpdateAllViews(nullptr, 0);
}

void StoreDocument::OnAddressBook() {
  if (!OpenAddressBook()) {
    AppMessageBox(GetAddressBook() ? GetAddressBook()->GetLastError() : QString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_Seams.EditAddressBook(GetAddressBook());
}

void StoreDocument::OnFileSave() {
  NameDocument();
  QString path = GetPathName();
  // Asks only when NameDocument left the path empty; an empty answer ends the command without a
  // message.
  if (path.isEmpty()) path = m_Seams.AskSavePath(QStringLiteral(".pag"), true);
  if (path.isEmpty()) return;
  if (!DoSave(path)) AppMessageBox(GetLastError(), MB_OK | MB_ICONEXCLAMATION);
}
