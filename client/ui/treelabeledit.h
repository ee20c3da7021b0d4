// The in-place label editor of the address-book trees: hands a confirmed text to its tree instead of
// writing it into the item, and keeps Enter and Escape for itself so that they never close the dialog.
#pragma once
#include <functional>

#include <QStyledItemDelegate>

class CTreeLabelEdit : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using Commit = std::function<void(const QModelIndex& index, const QString& text)>;
  CTreeLabelEdit(Commit commit, QObject* parent) : QStyledItemDelegate(parent), m_Commit(std::move(commit)) {}

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  Commit m_Commit;
};
