/*
 * Shows a folder's name and message count in a centred label and answers the commands that folder
 * supports. The document calls OnUpdate on its registered views, which recounts the folder.
 * Commands pass through OnCmdMsg, which asks FolderHandles first and then either reports the
 * command as enabled or runs it.
 */
#include "ui/placeholderview.h"

#include <QLabel>
#include <QVBoxLayout>

#include "framework/commandids.h"
#include "framework/documentseams.h"
#include "framework/storedocument.h"
#include "ui/folderindex.h"

namespace {

// The folder is used as an index unchecked, so it must be 0 to 3 and the names must stay in folder
// index order.
const char* FolderName(int folder) {
  static const char* const names[] = {"OutBox", "InBox", "Sent Items", "Deleted Items"};
  return names[folder];
}

CObList* FolderList(StoreDocument& doc, int folder) {
  switch (folder) {
    case kOutBox:
      return doc.GetOutBox();
    case kInBox:
      return doc.GetInBox();
    case kSentItems:
      return doc.GetSentItems();
    default:
      return doc.GetDeletedItems();
  }
}

}  // namespace

PlaceholderView::PlaceholderView(int folder, StoreDocument& doc, QWidget* parent)
    : QWidget(parent), m_Folder(folder), m_Doc(doc), m_Label(new QLabel(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* layout = new QVBoxLayout(this);
  m_Label->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_Label);
  // Paired with RemoveView in the destructor, so the document never keeps a pointer to a destroyed
  // view.
  m_Doc.AddView(this);
  OnUpdate(nullptr, 0);
}

PlaceholderView::~PlaceholderView() { m_Doc.RemoveView(this); }

void PlaceholderView::OnUpdate(View*, int64_t) {
  // The document may have no list for the folder; that counts as 0 messages.
  const CObList* list = FolderList(m_Doc, m_Folder);
  m_Label->setText(QStringLiteral("%1: %2 messages").arg(QString::fromLatin1(FolderName(m_Folder))).arg(
      list ? list->GetCount() : 0));
}

bool PlaceholderView::FolderHandles(int folder, int id) {
  switch (id) {
    case cmd::Delete:
      return true;
    case cmd::Copy:
      return folder != kInBox;
    case cmd::Paste:
    case cmd::SendNow:
      return folder == kOutBox;
    case cmd::Print:
      return folder == kInBox || folder == kSentItems;
    case cmd::RetrieveNow:
    case cmd::Reply:
      return folder == kInBox;
    case cmd::MessageStatus:
      return folder == kSentItems;
    default:
      return false;
  }
}

bool PlaceholderView::OnCmdMsg(int id, bool* enabled) {
  // False leaves the command to other targets.
  if (!FolderHandles(m_Folder, id)) return false;
  // A non-null pointer makes this a query: it is answered and nothing runs.
  if (enabled) {
    *enabled = true;
    return true;
  }
  if (id == cmd::SendNow) m_Doc.Seams().SendNow(nullptr);
  Q_EMIT commandRun(id);
  return true;
}
