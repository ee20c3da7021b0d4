/*
 * Serves the commands and double clicks on pages waiting to be sent. For a command, a non-null
 * enabled only asks whether it is available, while null carries it out; false hands the id back as
 * not handled here.
 */
#include "ui/outboxview.h"

#include "data/outmessage.h"
#include "engine/sendnow.h"
#include "framework/commandids.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "ui/folderimages.h"
#include "ui/viewseams.h"
#include "zelhooks.h"

COutBoxView::COutBoxView(StoreDocument& doc, QWidget* parent)
    : FolderListView(OutBoxTable(), OutBoxImages(), doc, parent) {}

bool COutBoxView::OnCmdMsg(int id, bool* enabled) {
  switch (id) {
    case cmd::SendNow:
      if (enabled)
        *enabled = Model()->rowCount() > 0;
      else
        SendNow(Doc(), Engine());
      return true;
    case cmd::Delete:
      return MoveToDeletedCommand(enabled);
    case cmd::Copy:
      return CopyCommand(enabled);
    case cmd::Paste:
      return PasteCommand(enabled);
    default:
      return false;
  }
}

void COutBoxView::OnDoubleClick(const QModelIndex& hit) {
  if (auto* r = dynamic_cast<COutMessage*>(Model()->Record(hit.row())); r && hit.isValid()) {
    // The dialog works on a copy, so cancelling leaves the record as it was. On IDYES the edits
    // are copied back first, so the page is sent with its new contents.
    COutMessage copy(*r);
    const int result = Seams().Compose(copy, Doc().GetAddressBook(), this);
    if (result == IDOK || result == IDYES) {
      r->CopyFrom(copy);
      Doc().SetModifiedFlag();
    }
    if (result == IDYES) SendNow(Doc(), Engine(), r);
  }
  Doc().UpdateAllViews(nullptr, 0);
}
