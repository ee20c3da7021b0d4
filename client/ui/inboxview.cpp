/*
 * Carries out the inbox's commands: retrieving messages, deleting them here or in the mailbox, and
 * replying. Work with the engine goes through EngineCommand::Run, which is given the locks, a step
 * that attaches the engine objects to the root and a step that uses them. Retrieved messages are
 * merged by time into the document's list, and deleted ones move from there to the head of Deleted
 * Items. A reply becomes a page in the OutBox and is sent at once if the user asks for it.
 */
#include "ui/inboxview.h"

#include <QEvent>

#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine/comvariant.h"
#include "engine/enginecommand.h"
#include "engine/engineerrors.h"
#include "engine/enginerecords.h"
#include "engine/enginesettings.h"
#include "engine/securitycode.h"
#include "engine/sendnow.h"
#include "framework/commandids.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "ui/folderimages.h"
#include "ui/viewseams.h"
#include "zelhooks.h"

namespace {

const QString kNotSubscriber = QStringLiteral(
    "You must be a subscriber before you can retrieve messages.\n\n"
    "Enter your PIN and security code in the subscriber options section first.");

}  // namespace

// Relies on the list running from newest to oldest. A record with the same id is overwritten in
// place; otherwise the message goes before the first older one. With times 30, 20, 10 a new 20
// lands after the equal 20 and before 10. The list owns the returned record.
CInMessage* MergeIntoInBox(CObList& inBox, std::unique_ptr<CInMessage> message) {
  for (auto it = inBox.begin(); it != inBox.end(); ++it) {
    auto* e = dynamic_cast<CInMessage*>(it->get());
    if (!e) continue;
    if (e->GetMsgID() == message->GetMsgID()) {
      e->CopyFrom(*message);
      // Cleared after the copy, so no flag is left from either record.
      e->SetFlags(0);
      return e;
    }
    if (message->GetTime() > e->GetTime()) return static_cast<CInMessage*>(inBox.InsertBefore(it, std::move(message)));
  }
  return static_cast<CInMessage*>(inBox.AddTail(std::move(message)));
}

CInBoxView::CInBoxView(StoreDocument& doc, QWidget* parent) : FolderListView(InBoxTable(), InBoxImages(), doc, parent) {}

bool CInBoxView::OnCmdMsg(int id, bool* enabled) {
  switch (id) {
    case cmd::RetrieveNow:
      if (enabled)
        *enabled = true;
      else
        RetrieveNow();
      return true;
    case cmd::Delete:
      if (enabled)
        *enabled = HasSelection();
      else
        DeleteMessages();
      return true;
    case cmd::Reply:
      if (enabled)
        *enabled = CanReply();
      else
        ReplyToSender();
      return true;
    case cmd::Print:
      if (enabled)
        *enabled = true;
      else
        PrintRecords<CInMessage>(kInBoxPrintName, PrintInBox);
      return true;
    default:
      return false;
  }
}

void CInBoxView::RetrieveNow() {
  Profile& profile = AppProfile();
  // Both the PIN and the security code have to be stored; one alone is not enough.
  if (profile.GetString(engine_settings::kSubscriber, engine_settings::kPin, QString()).isEmpty() ||
      ReadSecurityCode(profile).isEmpty()) {
    AppMessageBox(kNotSubscriber, MB_OK);
    return;
  }
  // Declared ahead of Run because the attach step fills it and the work step reads it.
  CPagerInBox inBox;
  EngineCommand command(Doc(), Engine(), QStringLiteral("Retrieving..."));
  command.Run(
      {&CTolvarDoc::InBoxLock()}, [&](const _ITolvar& root) { inBox.Attach(root); },
      [&] {
        const _IInBox& engineInBox = inBox.InBox();
        // Hours, types and states come from the settings the adapter put.
        const ComVariant none;
        engineInBox.Retrieve(none, none, none);
        CObList* list = Doc().GetInBox();
        if (!list) return;
        // The new mark is taken off the records already listed before the merge, so that the
        // messages of this retrieval are not affected.
        for (auto& ob : *list)
          if (auto* m = dynamic_cast<CInMessage*>(ob.get())) m->SetNew(false);
        const int32_t count = engineInBox.GetCount();
        // The engine's items are counted from 1.
        for (int32_t i = 1; i <= count; ++i) {
          const _IInMessage item(engineInBox.GetItem(i));
          if (auto m = InMessageFromEngine(item)) {
            MergeIntoInBox(*list, std::move(m));
            Doc().SetModifiedFlag();
          }
        }
      });
}

void CInBoxView::DeleteMessages() {
  const int choice = Seams().PopupMenu(this, {{kDeleteMailbox, QStringLiteral("Delete from &Mailbox")},
                                              {kDeleteLocal, QStringLiteral("Delete from &Local File")},
                                              {kDeleteBoth, QStringLiteral("Delete from &Both")},
                                              {kDeleteCancel, QStringLiteral("&Cancel")}});
  // Cancel and a menu closed without one of the delete choices both end here.
  if (choice != kDeleteMailbox && choice != kDeleteLocal && choice != kDeleteBoth) return;
  // Records, not rows: a refill while the engine waits must not change what is
  // deleted.
  const std::vector<CObject*> records = SelectedRecords();
  if (records.empty()) return;
  CObList* deleted = Doc().GetDeletedItems();
  CObList* inBox = Doc().GetInBox();
  if (!deleted || !inBox) return;
  // Both gives true for each flag, Mailbox only the first and Local only the second.
  const bool mailbox = choice != kDeleteLocal;
  const bool local = choice != kDeleteMailbox;
  // Needs both lists' locks held by the caller. A record that Take does not return is skipped.
  auto moveLocally = [&](CObject* r) {
    if (auto taken = inBox->Take(r)) deleted->AddHead(std::move(taken));
  };
  // A local delete needs no engine command. The engine is shown busy until the views are
  // refreshed, and the locks are dropped before that, as OnUpdate takes the inbox's lock.
  if (!mailbox) {
    Engine().SetBusy(true);
    {
      std::lock_guard deletedLock(CTolvarDoc::DeletedItemsLock());
      std::lock_guard inBoxLock(CTolvarDoc::InBoxLock());
      for (CObject* r : records) moveLocally(r);
    }
    Doc().SetModifiedFlag();
    Doc().UpdateAllViews(nullptr, 0);
    Engine().SetBusy(false);
    return;
  }
  CPagerInBox engineInBox;
  CPagerInMessage message;
  EngineCommand command(Doc(), Engine(), QStringLiteral("Deleting..."));
  command.Run(
      {&CTolvarDoc::DeletedItemsLock(), &CTolvarDoc::InBoxLock()},
      [&](const _ITolvar& root) {
        // The message is attached through the engine's inbox, so the inbox has to come first.
        engineInBox.Attach(root);
        message.Attach(engineInBox.InBox());
      },
      [&] {
        for (CObject* ob : records) {
          auto* r = dynamic_cast<CInMessage*>(ob);
          if (!r) continue;
          // The try covers a single message, so one the engine refuses costs a sound and the loop
          // goes on with the next.
          try {
            message.FillFrom(*r);
            message.Message().DeleteMsg();
            // The engine's copy carries the text as sent to it; the record
            // keeps its own.
            const QString text = r->GetText();
            UpdateFromEngine(*r, message.Message());
            r->SetText(text);
          } catch (const DispatchException&) {
            Engine().PlaySound(kSoundExclamation);
          }
          // Stands outside the try, so with Both chosen the local move does not depend on the
          // engine's answer.
          if (local) moveLocally(r);
          Doc().SetModifiedFlag();
        }
      });
  Doc().SetModifiedFlag();
}

bool CInBoxView::CanReply() const {
  const QModelIndex current = currentIndex();
  // The current row can be unselected, for instance after a Ctrl+click, so both conditions are
  // tested.
  if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) return false;
  auto* r = dynamic_cast<CInMessage*>(Model()->Record(current.row()));
  return r && !r->GetSender()->GetAddress().isEmpty();
}

void CInBoxView::ReplyToSender() {
  const QModelIndex current = currentIndex();
  if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) return;
  auto* r = dynamic_cast<CInMessage*>(Model()->Record(current.row()));
  if (!r || !r->GetResponses()) return;
  // Without prepared responses no menu appears and the reply is a custom one.
  int choice = 1;
  const QStringList& responses = r->GetResponses()->Strings();
  if (!responses.isEmpty()) {
    std::vector<ViewSeams::MenuItem> items{{1, QStringLiteral("Custom Reply")}};
    // Response i gets id i + 2, as 1 is the custom reply and 0 or less means no choice; id 3
    // therefore picks responses[1] below.
    for (qsizetype i = 0; i < responses.size(); ++i) items.push_back({static_cast<int>(i) + 2, responses[i]});
    choice = Seams().PopupMenu(this, items);
    if (choice <= 0) return;
  }
  auto page = std::make_unique<COutMessage>();
  // The page gets its own copy of the sender's address, since the recipient list takes ownership.
  page->GetRecipients()->AddTail(std::make_unique<CAddress>(*r->GetSender()));
  if (choice >= 2 && choice - 2 < responses.size()) page->SetText(responses[choice - 2]);
  page->SetMsgID(r->GetMsgID());
  const int result = Seams().Compose(*page, Doc().GetAddressBook(), nullptr);
  // IDOK puts the page in the OutBox; IDYES also sends it.
  if (result != IDOK && result != IDYES) return;
  // The page is moved into the OutBox, so this pointer is what remains for SendNow; it stays null
  // when there is no OutBox. The lock ends with the block, before the views are refreshed.
  COutMessage* added = nullptr;
  if (CObList* outBox = Doc().GetOutBox()) {
    std::lock_guard lock(CTolvarDoc::OutBoxLock());
    added = static_cast<COutMessage*>(outBox->AddHead(std::move(page)));
  }
  if (!added) return;
  Doc().SetModifiedFlag();
  Doc().UpdateAllViews(nullptr, 0);
  if (result == IDYES) SendNow(Doc(), Engine(), added);
}

void CInBoxView::OnDoubleClick(const QModelIndex& hit) {
  // Empty space gives row -1, which Record receives before hit is tested.
  if (auto* r = dynamic_cast<CInMessage*>(Model()->Record(hit.row())); r && hit.isValid())
    Seams().ShowInMessage(*r, this);
}

void CInBoxView::changeEvent(QEvent* event) {
  FolderListView::changeEvent(event);
  // Refilling rebuilds the rows under the new locale.
  if (event->type() == QEvent::LocaleChange) OnUpdate(nullptr, 0);
}
