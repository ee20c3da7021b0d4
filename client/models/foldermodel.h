// The rows of one folder view: the records of the folder's list, their cell
// texts and images, sorted by the view's column and direction. Rows hold record
// pointers; the list owns the records.
#pragma once
#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "models/foldercolumns.h"

class CObject;
class CObList;

class FolderModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Role { RecordRole = Qt::UserRole, ImageRole };

  explicit FolderModel(const FolderTable& table, QObject* parent = nullptr);

  const FolderTable& Table() const { return m_Table; }
  // Rebuilds the rows from the list (null: no rows) and sorts them.
  void Refill(const CObList* list);
  // Sorts the rows again; rows keep their records, so selections and the
  // current row follow them. Rows with equal keys stay in list order.
  void Sort(int column, bool descending);
  int SortColumn() const { return m_SortColumn; }
  bool SortDescending() const { return m_SortDescending; }

  // The record of a row, or null.
  CObject* Record(int row) const;
  // The row of a record, or -1.
  int RowOf(const CObject* record) const;


  // The icons by image index; a row whose index has none shows no icon.
  void SetImages(std::vector<QIcon> images) { m_Images = std::move(images); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void SortRows();
  QString Key(const CObject& record) const;

  const FolderTable& m_Table;
  std::vector<CObject*> m_ListOrder;
  std::vector<CObject*> m_Rows;
  std::vector<QIcon> m_Images;
  int m_SortColumn;
  bool m_SortDescending = false;
};
