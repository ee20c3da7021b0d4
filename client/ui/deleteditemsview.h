// Deleted Items: pages and received messages moved out of the other folders;
// deletes them for good after a question and opens a record's read-only window.
#pragma once
#include "ui/folderlistview.h"

class CDeletedView : public FolderListView {
  Q_OBJECT

 public:
  explicit CDeletedView(StoreDocument& doc, QWidget* parent = nullptr);

  bool OnCmdMsg(int id, bool* enabled) override;
  void DeleteForGood();

 protected:
  void OnDoubleClick(const QModelIndex& hit) override;
};
