/*
 * Presents a folder's list to Qt's item views as a sorted table. Refill collects the accepted
 * records into m_ListOrder, SortRows derives m_Rows from it, and row numbers refer to m_Rows. The
 * rows point into the list, so after records are destroyed Refill must run before the rows are
 * read again. The model takes no lock itself.
 */
#include "models/foldermodel.h"

#include <algorithm>
#include <numeric>

#include "data/cobject.h"

namespace {
// Keys that differ only in case count as equal, which leaves their order to the stable sort.
int Compare(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }
}  // namespace

FolderModel::FolderModel(const FolderTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_Table(table), m_SortColumn(table.provisionalSort) {}

void FolderModel::Refill(const CObList* list) {
  // A reset invalidates selections and persistent indexes, unlike Sort, which carries them over.
  // The rows are sorted before the reset ends because views read them again at that point.
  beginResetModel();
  m_ListOrder.clear();
  if (list) {
    m_ListOrder.reserve(list->GetCount());
    for (const auto& ob : *list)
      if (ob && m_Table.accepts(*ob)) m_ListOrder.push_back(ob.get());
  }
  SortRows();
  endResetModel();
}

void FolderModel::Sort(int column, bool descending) {
  m_SortColumn = column;
  m_SortDescending = descending;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal, since selection models may create persistent indexes in response to it.
  // Their records are noted before sorting, while the old row numbers still hold, and looked up
  // again afterwards.
  const QModelIndexList before = persistentIndexList();
  std::vector<const CObject*> records;
  records.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) records.push_back(Record(i.row()));
  SortRows();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const int row = RowOf(records[static_cast<size_t>(i)]);
    after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString FolderModel::Key(const CObject& record) const {
  // A column outside the table gives each record the same empty key, so the rows stay in list
  // order.
  if (m_SortColumn < 0 || m_SortColumn >= static_cast<int>(m_Table.columns.size())) return QString();
  return m_Table.columns[static_cast<size_t>(m_SortColumn)].sortKey(record);
}

void FolderModel::SortRows() {
  // Each key once per sort; equal keys keep the list's order.
  std::vector<QString> keys;
  keys.reserve(m_ListOrder.size());
  for (const CObject* r : m_ListOrder) keys.push_back(Key(*r));
  std::vector<size_t> order(m_ListOrder.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Descending swaps the arguments instead of reversing the result, so ties keep list order both
    // ways. Keys b, A, a give A, a, b ascending and b, A, a descending.
    return (m_SortDescending ? Compare(keys[b], keys[a]) : Compare(keys[a], keys[b])) < 0;
  });
  m_Rows.clear();
  m_Rows.reserve(order.size());
  for (size_t i : order) m_Rows.push_back(m_ListOrder[i]);
}

CObject* FolderModel::Record(int row) const {
  return row >= 0 && row < static_cast<int>(m_Rows.size()) ? m_Rows[static_cast<size_t>(row)] : nullptr;
}

int FolderModel::RowOf(const CObject* record) const {
  const auto it = std::find(m_Rows.begin(), m_Rows.end(), record);
  return it == m_Rows.end() ? -1 : static_cast<int>(it - m_Rows.begin());
}

// A valid parent is a cell, and cells have no children.
int FolderModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_Table.columns.size());
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
  const CObject* record = index.isValid() ? Record(index.row()) : nullptr;
  if (!record || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return m_Table.columns[static_cast<size_t>(index.column())].cell(*record);
    case Qt::DecorationRole: {
      if (index.column() != 0) return {};
      const int image = m_Table.image(*record);
      if (image < 0 || image >= static_cast<int>(m_Images.size())) return {};
      return m_Images[static_cast<size_t>(image)];
    }
    case RecordRole:
      // The pointer is stored as a void* made from a CObject*, so a reader must cast it back to
      // CObject* before going to a derived class.
      return QVariant::fromValue(static_cast<void*>(const_cast<CObject*>(record)));
    case ImageRole:
      return index.column() == 0 ? QVariant(m_Table.image(*record)) : QVariant();
    default:
      return {};
  }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return m_Table.columns[static_cast<size_t>(section)].header;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
