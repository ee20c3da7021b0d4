/*
 * Shows the fixed folder tree and ties its selection to the folder view beside it. A change of the
 * current item becomes a folder number for the view frame, and commands are passed to the view
 * that frame has current; while no frame is set, both do nothing. Drags over the tree are caught
 * by an event filter, which asks DragEffect what is allowed at each move and gives the dropped
 * data to DropRecords.
 */
#include "ui/outlineview.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/transfer.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "ui/folderindex.h"
#include "ui/viewframe.h"
#include "zelhooks.h"

COutLineView::COutLineView(StoreDocument& doc, QWidget* parent)
    : QWidget(parent), m_Doc(doc), m_Tree(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(m_Tree);
  m_Tree->setHeaderHidden(true);
  m_Tree->setRootIsDecorated(true);
  m_Tree->setIconSize(QSize(16, 16));
  m_Tree->setObjectName(QStringLiteral("folders"));
  // Drag events arrive at the viewport, not at the tree widget, so the viewport has to accept
  // drops and carry the filter.
  m_Tree->viewport()->setAcceptDrops(true);
  m_Tree->viewport()->installEventFilter(this);
  m_Doc.AddView(this);
}

// The document holds this view in its list from the constructor on and must not update it once it
// is gone.
COutLineView::~COutLineView() { m_Doc.RemoveView(this); }

void COutLineView::OnInitialUpdate() {
  if (m_MailBox) return;  // built once; a new or reopened store keeps the tree and its selection
  QStyle* style = QApplication::style();
  auto add = [&](QTreeWidgetItem* parent, const char* text, QStyle::StandardPixmap icon) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_Tree);
    item->setText(0, QString::fromLatin1(text));
    item->setIcon(0, style->standardIcon(icon));
    return item;
  };
  m_MailBox = add(nullptr, "MailBox", QStyle::SP_DriveNetIcon);
  m_Deleted = add(m_MailBox, "Deleted Items", QStyle::SP_TrashIcon);
  m_InBox = add(m_MailBox, "InBox", QStyle::SP_ArrowDown);
  m_OutBox = add(m_MailBox, "OutBox", QStyle::SP_ArrowUp);
  m_Sent = add(m_MailBox, "Sent Items", QStyle::SP_DirClosedIcon);
  m_MailBox->setExpanded(true);
  // Connected before the first selection below, so that choosing the OutBox also switches the view
  // frame to it.
  connect(m_Tree, &QTreeWidget::currentItemChanged, this, &COutLineView::OnSelectionChanged);
  m_Tree->setCurrentItem(m_OutBox);
}

QTreeWidgetItem* COutLineView::ItemOf(int folder) const {
  switch (folder) {
    case kOutBox:
      return m_OutBox;
    case kInBox:
      return m_InBox;
    case kSentItems:
      return m_Sent;
    case kDeletedItems:
      return m_Deleted;
    default:
      return m_MailBox;
  }
}

// Null, such as the empty space below the items, and the root item both give kNoFolder. Each
// number below kFolderCount needs its own case in ItemOf; otherwise ItemOf would return the root
// for it, and the root would pass for that folder.
int COutLineView::FolderOf(const QTreeWidgetItem* item) const {
  if (!item) return kNoFolder;
  for (int folder = 0; folder < kFolderCount; ++folder)
    if (item == ItemOf(folder)) return folder;
  return kNoFolder;
}

void COutLineView::OnSelectionChanged() {
  if (m_ViewFrame) m_ViewFrame->SetCurrentView(FolderOf(m_Tree->currentItem()));
}

bool COutLineView::OnCmdMsg(int id, bool* enabled) {
  if (!m_ViewFrame) return false;
  CommandTarget* view = m_ViewFrame->CurrentTarget();
  return view && view->OnCmdMsg(id, enabled);
}

// Returning true ends the event here, so the tree's own drag handling does not see it. Events of
// other objects and other types take the normal path.
bool COutLineView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_Tree->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
      event->accept();  // the move that follows at once decides
      return true;
    case QEvent::DragMove:
      OnDragMove(static_cast<QDragMoveEvent&>(*event));
      return true;
    case QEvent::DragLeave:
      SetDropHighlight(nullptr);
      return true;
    case QEvent::Drop:
      OnDrop(static_cast<QDropEvent&>(*event));
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void COutLineView::OnDragMove(QDragMoveEvent& e) {
  QTreeWidgetItem* item = m_Tree->itemAt(e.position().toPoint());
  // The effect is worked out anew at every move, since the item under the pointer and the modifier
  // keys can change during a drag.
  const Qt::DropAction effect =
      DragEffect(static_cast<Folder>(FolderOf(item)), *e.mimeData(), e.modifiers(), m_Doc.IsBusy());
  if (effect == Qt::IgnoreAction) {
    SetDropHighlight(nullptr);
    e.ignore();
    return;
  }
  SetDropHighlight(item);
  // The allowed action may differ from the one proposed, so it is set explicitly and then accepted
  // with accept(), which keeps it.
  e.setDropAction(effect);
  e.accept();
}

void COutLineView::OnDrop(QDropEvent& e) {
  // No leave event follows a drop, so the highlight is removed here, whatever the outcome.
  SetDropHighlight(nullptr);
  const Folder target = static_cast<Folder>(FolderOf(m_Tree->itemAt(e.position().toPoint())));
  const TransferResult result =
      DropRecords(m_Doc, target, *e.mimeData(), e.dropAction(), m_Doc.IsBusy(), static_cast<View*>(this));
  if (!result.error.isEmpty()) AppMessageBox(result.error, MB_OK | MB_ICONEXCLAMATION);
  // A source deletes its records after a move: only a drop that took them says so.
  if (result.done)
    e.accept();
  else
    e.ignore();
}

// At most one item is highlighted, and m_DropHighlight remembers which. Moves within the same item
// return at once; otherwise the old item gets its default colours back through empty brushes
// before the new one is coloured. Null just clears.
void COutLineView::SetDropHighlight(QTreeWidgetItem* item) {
  if (item == m_DropHighlight) return;
  if (m_DropHighlight) {
    m_DropHighlight->setBackground(0, QBrush());
    m_DropHighlight->setForeground(0, QBrush());
  }
  m_DropHighlight = item;
  if (item) {
    item->setBackground(0, m_Tree->palette().highlight());
    item->setForeground(0, m_Tree->palette().highlightedText());
  }
}
