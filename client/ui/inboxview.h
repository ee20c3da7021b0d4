// The InBox: received messages; retrieves the mailbox, deletes in the mailbox,
// locally or both, replies, and opens a message's read-only window.
#pragma once
#include "ui/folderlistview.h"

class CInMessage;
class CObList;

class CInBoxView : public FolderListView {
  Q_OBJECT

 public:
  explicit CInBoxView(StoreDocument& doc, QWidget* parent = nullptr);

  bool OnCmdMsg(int id, bool* enabled) override;
  void RetrieveNow();
  void DeleteMessages();
  void ReplyToSender();

  // Pop-up commands of Delete.
  enum DeleteChoice : int { kDeleteMailbox = 32796, kDeleteLocal = 32797, kDeleteBoth = 32798, kDeleteCancel = 32799 };

 protected:
  void OnDoubleClick(const QModelIndex& hit) override;
  void changeEvent(QEvent* event) override;

 private:
  bool CanReply() const;
};

// Puts a retrieved message into the InBox, newest first: a message with the
// same ID before the insertion point takes its contents and the retrieved one
// is dropped. Returns the record now in the list.
CInMessage* MergeIntoInBox(CObList& inBox, std::unique_ptr<CInMessage> message);
