// Sent Items: pages the service took; asks the service for their delivery
// events, moves pages to Deleted Items, and opens a page's status window.
#pragma once
#include "ui/folderlistview.h"

class CSentItemsView : public FolderListView {
  Q_OBJECT

 public:
  explicit CSentItemsView(StoreDocument& doc, QWidget* parent = nullptr);

  bool OnCmdMsg(int id, bool* enabled) override;
  void QueryMessageStatus();

 protected:
  // With exactly one row selected its status window, else a beep.
  void OnDoubleClick(const QModelIndex& hit) override;
};
