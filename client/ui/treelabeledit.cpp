/*
 * Hands a finished line edit's text to the commit callback, leaving the model untouched.
 */
#include "ui/treelabeledit.h"

#include <QLineEdit>

void CTreeLabelEdit::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) m_Commit(index, edit->text());
}
