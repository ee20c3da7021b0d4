/*
 * Answers copy and delete commands for the deleted records and opens a double-clicked one in the
 * window for its kind. Deletion takes the selected records out of the document's list, then has
 * all its views refreshed.
 */
#include "ui/deleteditemsview.h"

#include "data/inmessage.h"
#include "data/outmessage.h"
#include "framework/commandids.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "ui/folderimages.h"
#include "ui/viewseams.h"
#include "zelhooks.h"

CDeletedView::CDeletedView(StoreDocument& doc, QWidget* parent)
    : FolderListView(DeletedItemsTable(), DeletedItemsImages(), doc, parent) {}

// A non-null enabled makes this a query that only reports the command's state; null carries the
// command out.
bool CDeletedView::OnCmdMsg(int id, bool* enabled) {
  if (id == cmd::Copy) return CopyCommand(enabled);
  if (id != cmd::Delete) return false;
  if (enabled)
    *enabled = HasSelection();
  else
    DeleteForGood();
  return true;
}

void CDeletedView::DeleteForGood() {
  CObList* deleted = Doc().GetDeletedItems();
  if (!deleted || !HasSelection()) return;
  {
    // The lock spans both collecting the record pointers and taking them from the list.
    std::lock_guard lock(CTolvarDoc::DeletedItemsLock());
    const std::vector<CObject*> records = SelectedRecords();
    if (!records.empty() &&
        AppMessageBox(QStringLiteral("Delete %1 item(s)?").arg(records.size()), MB_YESNO | MB_ICONQUESTION) == IDYES)
      for (CObject* r : records) deleted->Take(r);
  }
  Doc().SetModifiedFlag();
  Doc().UpdateAllViews(nullptr, 0);
}

// A hit outside the rows gives a null record, which fails both casts, so nothing opens.
void CDeletedView::OnDoubleClick(const QModelIndex& hit) {
  CObject* r = hit.isValid() ? Model()->Record(hit.row()) : nullptr;
  if (auto* out = dynamic_cast<COutMessage*>(r))
    Seams().ShowOutMessage(*out, this);
  else if (auto* in = dynamic_cast<CInMessage*>(r))
    Seams().ShowInMessage(*in, this);
}
