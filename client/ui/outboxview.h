// The OutBox: pages waiting to be sent; sends them all, moves pages to Deleted
// Items, and edits a page in the compose dialog.
#pragma once
#include "ui/folderlistview.h"

class COutBoxView : public FolderListView {
  Q_OBJECT

 public:
  explicit COutBoxView(StoreDocument& doc, QWidget* parent = nullptr);

  bool OnCmdMsg(int id, bool* enabled) override;

 protected:
  // Edits a copy of the page; Put in OutBox takes it back, Send Now also sends
  // the page alone.
  void OnDoubleClick(const QModelIndex& hit) override;
};
