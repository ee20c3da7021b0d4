/*
 * Runs the change from one store to the next: save the current one, open or create the other, then
 * update the views. m_HasDocument turns true at the first success; until then SaveCurrent has
 * nothing to save and lets the change go on. A failed save stops the change before the other store
 * is opened.
 */
#include "framework/doctemplate.h"

#include <QFileInfo>

#include "framework/commandids.h"
#include "framework/documentseams.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "zelhooks.h"

DocTemplate::DocTemplate(StoreDocument& doc) : m_Doc(doc) {}

bool DocTemplate::SaveCurrent() {
  if (!m_HasDocument || m_Doc.SaveModified()) return true;
  AppMessageBox(m_Doc.GetLastError(), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

bool DocTemplate::NewDocument() {
  if (!m_Doc.OnNewDocument()) {
    // When there is an address book its error is the one shown, otherwise the document's.
    const CAddressBook* book = m_Doc.GetAddressBook();
    AppMessageBox(book ? book->GetLastError() : m_Doc.GetLastError(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_HasDocument = true;
  m_Doc.InitialUpdateAllViews();
  return true;
}

bool DocTemplate::OnFileNew() { return SaveCurrent() && NewDocument(); }

bool DocTemplate::OpenDocumentFile(const QString& path) {
  if (!SaveCurrent()) return false;
  if (!m_Doc.OnOpenDocument(path)) {
    AppMessageBox(m_Doc.GetLastError(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_HasDocument = true;
  // The list gets the path the document reports after opening, not the argument.
  m_Doc.RecentFiles().Add(m_Doc.GetPathName());
  m_Doc.InitialUpdateAllViews();
  return true;
}

bool DocTemplate::OpenStartupDocument(const QString& commandLineFile) {
  // A command-line file that fails to open ends here with false; no new store takes its place.
  if (!commandLineFile.isEmpty()) return OpenDocumentFile(commandLineFile);
  const QString recent = m_Doc.RecentFiles().First();
  if (!recent.isEmpty() && QFileInfo::exists(recent)) {
    if (OpenDocumentFile(recent)) return true;
    m_Doc.KeepUnread(recent);
  }
  return NewDocument();
}

bool DocTemplate::OnCmdMsg(int id, bool* enabled) {
  return HandleAlwaysEnabled(id, enabled, {cmd::FileNew, cmd::FileOpen}, [this](int command) {
    if (command == cmd::FileNew) {
      OnFileNew();
      return;
    }
    const QString path = m_Doc.Seams().AskOpenPath();
    if (!path.isEmpty()) OpenDocumentFile(path);
  });
}
