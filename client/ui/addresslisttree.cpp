/*
 * Moves the drop mark between items through their background, clearing the old item before
 * colouring the new one.
 */
#include "ui/addresslisttree.h"

void CAddressListTree::SetDropHighlight(QTreeWidgetItem* item) {
  if (item == DropHighlight()) return;
  if (QTreeWidgetItem* old = DropHighlight()) old->setData(0, Qt::BackgroundRole, QVariant());
  m_Highlight = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
  if (item) item->setBackground(0, palette().highlight());
  viewport()->update();
}
