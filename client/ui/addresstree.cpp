/*
 * Carries an address by mouse from this tree into a list of the other one. A left press notes the
 * item, a move beyond the drag distance starts the drag and grabs the mouse, and each further move
 * shifts the picture and marks the list item beneath. The release reads that mark, ends the drag
 * and calls Drop, which copies the address and rebuilds the list tree. The pressed and dragged
 * items are kept as persistent indexes, which turn invalid if their rows are removed.
 */
#include "ui/addresstree.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "ui/addresslisttree.h"
#include "ui/addresspictures.h"

void CAddressTree::SetDropTree(CAddressListTree* tree) { m_ListTree = tree; }

bool CAddressTree::Drop(QTreeWidgetItem* dragged, QTreeWidgetItem* target, const QPoint& global) {
  if (!dragged || !target || !m_ListTree) return false;
  CPerson* list = EntryOf(target);
  if (!list || list->GetKind() != CPerson::kList) return false;
  const CAddress* chosen = AddressOf(dragged);
  if (!chosen) {
    const CObList* addresses = EntryOf(dragged)->GetAddresses();
    if (!addresses || addresses->IsEmpty()) return false;
    if (addresses->GetCount() == 1) {
      chosen = static_cast<const CAddress*>(addresses->begin()->get());
    } else {
      QMenu menu(this);
      for (const auto& ob : *addresses) {
        const auto* address = static_cast<const CAddress*>(ob.get());
        QAction* action = menu.addAction(AddressTypeIcon(address->GetType()),
                                         address->GetAddress());
        action->setData(QVariant::fromValue(static_cast<const void*>(address)));
      }
      QAction* picked = RunMenu(menu, global);
      if (!picked) return false;
      chosen = static_cast<const CAddress*>(picked->data().value<const void*>());
    }
  }
  CObList& members = list->Addresses();
  // The list owns its members, so it gets a copy and the individual keeps the original.
  auto copy = std::make_unique<CAddress>(*chosen);
  // Dropping A on member C of a list B, C gives B, A, C; dropping it on the list's own item gives
  // A, B, C.
  if (const CAddress* before = AddressOf(target)) {
    const auto it = members.Find(before);
    if (it == members.end()) return false;
    members.InsertBefore(it, std::move(copy));
  } else {
    members.AddHead(std::move(copy));
  }
  GetBook()->SetModifiedFlag(true);
  m_ListTree->SetDropHighlight(nullptr);
  // This rebuild replaces the list tree's items, target among them, so target must not be used
  // after it.
  m_ListTree->Refresh(1);
  return true;
}

void CAddressTree::mousePressEvent(QMouseEvent* event) {
  CAddressBookTree::mousePressEvent(event);
  m_PressItem = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint()))
                                                  : QPersistentModelIndex();
  m_PressPos = event->position().toPoint();
}

void CAddressTree::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (!m_Dragging) {
    // With a drag distance of 10, a move of 6 across and 4 down starts the drag; a shorter one
    // goes to the base class.
    if (m_PressItem.isValid() && (event->buttons() & Qt::LeftButton) && !ReadOnly() && m_ListTree &&
        (event->position().toPoint() - m_PressPos).manhattanLength() >= QApplication::startDragDistance()) {
      m_Dragging = true;
      m_DragItem = m_PressItem;
      // The grab keeps the moves and the release coming here while the pointer is over the other
      // tree.
      grabMouse();
      if (const QTreeWidgetItem* item = itemFromIndex(m_DragItem))
        m_DragImage = std::make_unique<CDragPicture>(*item, font(), viewport()->mapToGlobal(m_PressPos));
    } else {
      CAddressBookTree::mouseMoveEvent(event);
      return;
    }
  }
  if (m_DragImage) m_DragImage->MoveTo(global);
  m_ListTree->SetDropHighlight(TargetAt(global));
}

void CAddressTree::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_Dragging) {
    m_PressItem = QPersistentModelIndex();
    CAddressBookTree::mouseReleaseEvent(event);
    return;
  }
  // Both are fetched before EndDrag, which clears the mark and the drag's item.
  QTreeWidgetItem* target = m_ListTree ? m_ListTree->DropHighlight() : nullptr;
  QTreeWidgetItem* dragged = itemFromIndex(m_DragItem);
  EndDrag();
  if (target) Drop(dragged, target, event->globalPosition().toPoint());
}

void CAddressTree::EndDrag() {
  m_DragImage.reset();
  if (m_ListTree) m_ListTree->SetDropHighlight(nullptr);
  releaseMouse();
  m_Dragging = false;
  m_DragItem = QPersistentModelIndex();
  m_PressItem = QPersistentModelIndex();
  viewport()->update();
}

QTreeWidgetItem* CAddressTree::TargetAt(const QPoint& global) const {
  if (!m_ListTree) return nullptr;
  QWidget* viewport = m_ListTree->viewport();
  const QPoint at = viewport->mapFromGlobal(global);
  if (!viewport->rect().contains(at)) return nullptr;
  QTreeWidgetItem* item = m_ListTree->itemAt(at);
  const CPerson* entry = EntryOf(item);
  return entry && entry->GetKind() == CPerson::kList ? item : nullptr;
}
