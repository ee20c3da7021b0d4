// The right-hand tree of the address book: the address lists and their members, the drag's target.
#pragma once
#include <QPersistentModelIndex>

#include "ui/addressbooktree.h"

class CAddressListTree : public CAddressBookTree {
  Q_OBJECT

 public:
  using CAddressBookTree::CAddressBookTree;
  using CAddressBookTree::Refresh;
  void Refresh() override { Refresh(1); }
  // The item a drop would go to, marked; null clears the mark.
  void SetDropHighlight(QTreeWidgetItem* item);
  QTreeWidgetItem* DropHighlight() const { return itemFromIndex(m_Highlight); }

 private:
  // Forgets itself when a rebuild removes its item.
  QPersistentModelIndex m_Highlight;
};
