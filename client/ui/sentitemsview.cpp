/*
 * Handles the commands of the sent folder's list and fetches delivery status from the engine.
 * QueryMessageStatus gathers the records first, then EngineCommand runs two steps: one attaches
 * the engine's out box and message objects, the other loops over the records, copying each to the
 * engine and the answer back. Delete and Copy go to the base class.
 */
#include "ui/sentitemsview.h"

#include "data/outmessage.h"
#include "engine/enginecommand.h"
#include "engine/engineerrors.h"
#include "engine/enginerecords.h"
#include "framework/commandids.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "ui/folderimages.h"
#include "ui/viewseams.h"
#include "zelhooks.h"

namespace {
const QString kUpdateAll = QStringLiteral("No items selected.  Update all?");
}  // namespace

CSentItemsView::CSentItemsView(StoreDocument& doc, QWidget* parent)
    : FolderListView(SentItemsTable(), SentItemsImages(), doc, parent) {}

// With enabled set the call only asks whether the command is available; without it the command
// runs. True means the command was recognised, even when it is reported as disabled.
bool CSentItemsView::OnCmdMsg(int id, bool* enabled) {
  switch (id) {
    case cmd::MessageStatus:
      if (enabled)
        *enabled = Model()->rowCount() > 0;
      else
        QueryMessageStatus();
      return true;
    case cmd::Delete:
      return MoveToDeletedCommand(enabled);
    case cmd::Copy:
      return CopyCommand(enabled);
    case cmd::Print:
      if (enabled)
        *enabled = true;
      else
        PrintRecords<COutMessage>(kSentItemsPrintName, PrintSentItems);
      return true;
    default:
      return false;
  }
}

void CSentItemsView::QueryMessageStatus() {
  std::vector<CObject*> records = SelectedRecords();
  if (records.empty()) {
    // With nothing selected the query covers the whole folder, but only after the user agrees.
    if (AppMessageBox(kUpdateAll, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    for (int row = 0; row < Model()->rowCount(); ++row)
      if (CObject* r = Model()->Record(row)) records.push_back(r);
  }
  // Declared outside the callbacks because the first one attaches them and the second one uses
  // them.
  CPagerOutBox outBox;
  CPagerOutMessage message;
  EngineCommand command(Doc(), Engine(), QStringLiteral("Retrieving status..."));
  command.Run(
      {&CTolvarDoc::SentItemsLock()},
      [&](const _ITolvar& root) {
        // The out box must be attached first, since the message is attached to the object it
        // supplies.
        outBox.Attach(root);
        message.Attach(outBox.OutBox());
      },
      [&] {
        for (CObject* ob : records) {
          auto* r = dynamic_cast<COutMessage*>(ob);
          if (!r) continue;
          // Removes the error text of an earlier query, so that it does not remain after a
          // successful one.
          r->ClearStatusText();
          message.FillFrom(*r);
          try {
            message.Message().GetStatus();
            // The engine's copy carries the text as sent to it; the record
            // keeps its own.
            const QString text = r->GetText();
            // This can replace the record's text with the engine's copy, so the text is saved
            // before and restored after.
            UpdateFromEngine(*r, message.Message());
            r->SetText(text);
            Doc().SetModifiedFlag();
          } catch (const DispatchException& e) {
            // The failure is kept on the record itself, and the loop goes on to the next one.
            r->SetStatusText(e.m_strDescription);
            Engine().PlaySound(kSoundExclamation);
            // An abort ends the whole query; records already updated keep their new status.
            if (e.m_scError == E_ABORT) break;
          } catch (const std::exception&) {
            Engine().PlaySound(kSoundExclamation);
          }
        }
      });
}

void CSentItemsView::OnDoubleClick(const QModelIndex&) {
  const std::vector<CObject*> selected = SelectedRecords();
  // The selection decides, not the row that was hit. A selected record of another type leaves r
  // null, and then nothing opens and nothing beeps.
  auto* r = selected.size() == 1 ? dynamic_cast<COutMessage*>(selected.front()) : nullptr;
  if (selected.size() != 1) {
    Seams().Beep();
    return;
  }
  // The status window needs an address book; without one the double click does nothing.
  if (r && Doc().GetAddressBook()) Seams().ShowMessageStatus(Doc().GetAddressBook(), *r, this);
}
