// The left-hand tree of the address book: the individuals and their addresses, and the source of a drag
// that puts a copy of an address into a list of the right-hand tree.
#pragma once
#include <memory>

#include <QPersistentModelIndex>
#include <QPointer>

#include "ui/addressbooktree.h"
#include "ui/dragpicture.h"

class CAddressListTree;

class CAddressTree : public CAddressBookTree {
  Q_OBJECT

 public:
  using CAddressBookTree::CAddressBookTree;
  using CAddressBookTree::Refresh;
  void Refresh() override { Refresh(0); }
  // The tree the drags go to.
  void SetDropTree(CAddressListTree* tree);
  // Puts a copy of the dragged item's address (an individual's only address, or the one chosen from a menu
  // at global) into the target's list: before the target when it is a member, else at the head. False
  // when nothing was put.
  bool Drop(QTreeWidgetItem* dragged, QTreeWidgetItem* target, const QPoint& global);
  bool Dragging() const { return m_Dragging; }
  // The picture following the mouse while dragging; null otherwise.
  const CDragPicture* DragImage() const { return m_DragImage.get(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The list item under the global point in the list tree, or null.
  QTreeWidgetItem* TargetAt(const QPoint& global) const;
  void EndDrag();

  QPointer<CAddressListTree> m_ListTree;
  bool m_Dragging = false;
  QPersistentModelIndex m_DragItem;
  std::unique_ptr<CDragPicture> m_DragImage;
  QPersistentModelIndex m_PressItem;
  QPoint m_PressPos;
};
