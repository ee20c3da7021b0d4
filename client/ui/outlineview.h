// The left pane: the fixed folder tree, whose selection chooses the folder the inner frame shows.
#pragma once
#include <QWidget>

#include "framework/commandtarget.h"
#include "framework/view.h"

class CViewFrame;
class QDragMoveEvent;
class QDropEvent;
class QTreeWidget;
class QTreeWidgetItem;
class StoreDocument;

class COutLineView : public QWidget, public View, public CommandTarget {
  Q_OBJECT

 public:
  COutLineView(StoreDocument& doc, QWidget* parent = nullptr);
  ~COutLineView() override;

  void SetViewFrame(CViewFrame* frame) { m_ViewFrame = frame; }
  QTreeWidget* Tree() const { return m_Tree; }
  // The root and the folders; the tree is built once, at the first initial update.
  QTreeWidgetItem* MailBoxItem() const { return m_MailBox; }
  QTreeWidgetItem* ItemOf(int folder) const;
  // The folder index an item selects (4 for the root or anything else).
  int FolderOf(const QTreeWidgetItem* item) const;

  void OnInitialUpdate() override;
  void OnUpdate(View*, int64_t) override {}
  // The folder view shown gets every command first.
  bool OnCmdMsg(int id, bool* enabled) override;

  // The folder item under a drag that its records may be dropped on; null when none.
  QTreeWidgetItem* DropHighlight() const { return m_DropHighlight; }

 protected:
  // Records dragged over the tree go to the folder under the point.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSelectionChanged();
  void OnDragMove(QDragMoveEvent& e);
  void OnDrop(QDropEvent& e);
  void SetDropHighlight(QTreeWidgetItem* item);

  StoreDocument& m_Doc;
  CViewFrame* m_ViewFrame = nullptr;
  QTreeWidget* m_Tree;
  QTreeWidgetItem* m_MailBox = nullptr;
  QTreeWidgetItem* m_Deleted = nullptr;
  QTreeWidgetItem* m_InBox = nullptr;
  QTreeWidgetItem* m_OutBox = nullptr;
  QTreeWidgetItem* m_Sent = nullptr;
  QTreeWidgetItem* m_DropHighlight = nullptr;
};
