/*
 * Shows one folder's records as a sortable list, with the columns, list, lock and default order
 * taken from the FolderTable it is given. Construction registers the view with the document,
 * OnInitialUpdate settles widths and order once, and OnUpdate rebuilds the rows under the list's
 * lock while carrying the selection over by record. The commands work on the selected records, and
 * a move to Deleted Items marks the document modified and refreshes its views. SetSeams has to be
 * called before printing, as Seams dereferences the pointer.
 */
#include "ui/folderlistview.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "data/outmessage.h"
#include "data/profile.h"
#include "data/transfer.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "models/foldersettings.h"
#include "ui/printsink.h"
#include "ui/viewseams.h"
#include "ui/waitcursor.h"
#include "zelhooks.h"

namespace {

constexpr int kWidthMargin = 12;

}  // namespace

FolderListView::FolderListView(const FolderTable& table, std::vector<QIcon> images, StoreDocument& doc, QWidget* parent)
    : QTreeView(parent), m_Table(table), m_Doc(doc), m_Model(new FolderModel(table, this)) {
  m_Model->SetImages(std::move(images));
  setModel(m_Model);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(13, 13));
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionsClickable(true);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < static_cast<int>(table.columns.size()); ++i)
    header()->resizeSection(i, table.columns[static_cast<size_t>(i)].initialWidth);
  connect(header(), &QHeaderView::sectionClicked, this, &FolderListView::OnHeaderClicked);
  m_Doc.AddView(this);
}

FolderListView::~FolderListView() {
  // Unregistering keeps the document from holding a pointer to a destroyed view. The header and
  // model are still alive here, so their widths and order can be saved.
  m_Doc.RemoveView(this);
  SaveColumnSettings();
}

CObList* FolderListView::List() const { return m_Table.list(m_Doc); }

// Works in two passes: columns with a sample text are measured first, because the ones without a
// sample get their width from the view's width, the total of the others and a scroll bar.
void FolderListView::SetDefaultColumnWidths() {
  const QFontMetrics metrics = fontMetrics();
  int others = 0;
  for (size_t i = 0; i < m_Table.columns.size(); ++i) {
    const FolderColumn& c = m_Table.columns[i];
    if (!c.sample) continue;
    const int w = metrics.horizontalAdvance(c.sample()) + kWidthMargin;
    header()->resizeSection(static_cast<int>(i), w);
    others += w;
  }
  for (size_t i = 0; i < m_Table.columns.size(); ++i)
    if (!m_Table.columns[i].sample)
      header()->resizeSection(static_cast<int>(i),
                              TextColumnWidth(width(), others, style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
  m_Model->Sort(m_Table.defaultSort, false);
}

void FolderListView::LoadColumnSettings() {
  FolderSettings s;
  // The widths are read back by index below, so s needs one entry per column; it starts with the
  // widths and order now in use.
  for (int i = 0; i < m_Model->columnCount(); ++i) s.widths.push_back(header()->sectionSize(i));
  s.sortColumn = m_Model->SortColumn();
  s.sortDescending = m_Model->SortDescending();
  ::LoadColumnSettings(AppProfile(), m_Table, s);
  for (int i = 0; i < m_Model->columnCount(); ++i) header()->resizeSection(i, s.widths[static_cast<size_t>(i)]);
  m_Model->Sort(s.sortColumn, s.sortDescending);
}

void FolderListView::SaveColumnSettings() {
  // A view destroyed before its first OnInitialUpdate has only the table's initial widths, and
  // writing those would replace the user's stored ones.
  if (!m_SettingsLoaded) return;
  FolderSettings s;
  for (int i = 0; i < m_Model->columnCount(); ++i) s.widths.push_back(header()->sectionSize(i));
  s.sortColumn = m_Model->SortColumn();
  s.sortDescending = m_Model->SortDescending();
  ::SaveColumnSettings(AppProfile(), m_Table, s);
}

void FolderListView::OnInitialUpdate() {
  // Stored settings are laid over the defaults, so the defaults come first. The flag then keeps
  // later calls from resetting the user's widths and allows saving.
  if (!m_SettingsLoaded) {
    SetDefaultColumnWidths();
    LoadColumnSettings();
    m_SettingsLoaded = true;
  }
  OnUpdate(nullptr, 0);
}

void FolderListView::OnUpdate(View*, int64_t) {
  WaitCursor wait;
  std::lock_guard lock(m_Table.lock());
  const CObList* list = List();
  // The user's selection and current row stay with their records.
  const std::vector<CObject*> kept = SelectedRecords();
  // Record pointers are noted before Refill because row numbers can shift. With no current row
  // this asks for row -1, which Record has to accept.
  const CObject* current = m_Model->Record(currentIndex().row());
  m_Model->Refill(list);
  QItemSelection rows;
  auto selectRow = [&](int row) {
    if (row >= 0) rows.select(m_Model->index(row, 0), m_Model->index(row, m_Model->columnCount() - 1));
  };
  for (const CObject* r : kept) selectRow(m_Model->RowOf(r));
  // NoUpdate moves the current row without touching the selection, which is set in one go below.
  if (const int row = m_Model->RowOf(current); row >= 0)
    selectionModel()->setCurrentIndex(m_Model->index(row, 0), QItemSelectionModel::NoUpdate);
  if (m_Table.showsSelected && list) {
    for (const auto& ob : *list) {
      auto* data = dynamic_cast<CVorData*>(ob.get());
      if (!data || !(data->GetFlags() & CVorData::kFlagSelected)) continue;
      // Shown once: later refills keep the user's own selection.
      data->SetFlags(data->GetFlags() & ~DWORD{CVorData::kFlagSelected});
      selectRow(m_Model->RowOf(data));
    }
  }
  // One combined select call makes for one selection change instead of one for each row.
  if (!rows.isEmpty()) selectionModel()->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (isVisible()) viewport()->update();
}

void FolderListView::OnHeaderClicked(int column) {
  if (column == m_Model->SortColumn())
    m_Model->Sort(column, !m_Model->SortDescending());
  else
    m_Model->Sort(column, false);
}

std::vector<CObject*> FolderListView::SelectedRecords() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  // selectedRows promises no order, while printing relies on row order.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<CObject*> out;
  out.reserve(static_cast<size_t>(rows.size()));
  for (const QModelIndex& i : rows)
    if (CObject* r = m_Model->Record(i.row())) out.push_back(r);
  return out;
}

bool FolderListView::HasSelection() const { return selectionModel()->hasSelection(); }

void FolderListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A left double click is not passed to the base class, so the tree view's own double-click
  // handling does not run.
  if (event->button() != Qt::LeftButton) return QTreeView::mouseDoubleClickEvent(event);
  OnDoubleClick(indexAt(event->position().toPoint()));
  event->accept();
}

namespace {

// Tables are told apart by address, so the view must be built with the very object an accessor
// returns; a copy would count as Deleted Items.
Folder FolderOf(const FolderTable& table) {
  if (&table == &OutBoxTable()) return Folder::OutBox;
  if (&table == &InBoxTable()) return Folder::InBox;
  if (&table == &SentItemsTable()) return Folder::SentItems;
  return Folder::DeletedItems;
}

}  // namespace

// With enabled set, the call only answers whether the command is available; with null it carries
// it out. The other commands here follow the same pattern.
bool FolderListView::CopyCommand(bool* enabled) {
  const std::vector<CObject*> records = SelectedRecords();
  if (enabled) {
    *enabled = CopyEnabled(FolderOf(m_Table), {records.begin(), records.end()});
    return true;
  }
  std::vector<const COutMessage*> pages;
  for (CObject* r : records)
    if (auto* page = dynamic_cast<const COutMessage*>(r)) pages.push_back(page);
  // One record of another class stops the whole copy: 3 selected records with 2 pages leave the
  // clipboard as it was.
  if (pages.size() != records.size()) return true;
  // The clipboard takes ownership of the data, hence the release.
  if (auto data = CopyData(FolderOf(m_Table), pages)) QApplication::clipboard()->setMimeData(data.release());
  return true;
}

bool FolderListView::PasteCommand(bool* enabled) {
  const bool busy = m_Doc.IsBusy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (enabled) {
    *enabled = PasteEnabled(data, busy);
    return true;
  }
  if (!data) return true;
  const TransferResult result = PasteRecords(m_Doc, *data, busy);
  if (!result.error.isEmpty()) AppMessageBox(result.error, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

bool FolderListView::MoveToDeletedCommand(bool* enabled) {
  if (enabled)
    *enabled = HasSelection();
  else
    MoveToDeleted(SelectedRecords());
  return true;
}

void FolderListView::Print(const QString& docName,
                           const std::function<void(PageModel&, bool, const NameLookup&)>& layout) {
  QPrinter printer;
  if (!Seams().ChoosePrinter(printer, this)) return;
  // Read after the chooser has run, as the user sets the range there.
  const bool selection = printer.printRange() == QPrinter::Selection;
  const NameLookup name = LookupIn(m_Doc.GetAddressBook());
  PrintLayout(printer, docName, kMessagePrintLineOffset, [&](PageModel& page) { layout(page, selection, name); });
}

void FolderListView::MoveToDeleted(const std::vector<CObject*>& records) {
  CObList* deleted = m_Doc.GetDeletedItems();
  CObList* list = List();
  if (!deleted || !list) return;
  {
    // Deleted Items is locked before the folder's own list, the same order as in the inbox's
    // deletes, so the two cannot deadlock on each other.
    std::lock_guard deletedLock(CTolvarDoc::DeletedItemsLock());
    std::lock_guard listLock(m_Table.lock());
    WaitCursor wait;
    // Take hands over ownership, and a record it does not return is skipped. As each goes to the
    // head, A, B, C end up as C, B, A.
    for (CObject* r : records)
      if (auto taken = list->Take(r)) deleted->AddHead(std::move(taken));
  }
  m_Doc.SetModifiedFlag();
  // Both locks are released by now, which matters because OnUpdate takes the list's lock itself.
  m_Doc.UpdateAllViews(nullptr, 0);
}
