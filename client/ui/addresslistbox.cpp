/*
 * Shows rows that only borrow their addresses, with a model for the row storage and a delegate for
 * the painting. Both ask the list box for a row's text, which GetText builds afresh on each call,
 * so a changed book or name setting needs a repaint and no new rows. Delete takes the address out
 * of its owning list and then the row out of the model. Code that frees an address in another way
 * must clear the rows first, since painting reads through the pointer.
 */
#include "ui/addresslistbox.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "data/address.h"
#include "data/addressbook.h"
#include "ui/addresspictures.h"
#include "ui/drawhelpers.h"

class CAddressListBox::Model : public QAbstractListModel {
 public:
  explicit Model(CAddressListBox& owner) : QAbstractListModel(&owner), m_Owner(owner) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(m_Items.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return m_Owner.GetText(index.row());
  }
  int Append(const AddressItem& item) {
    const int row = static_cast<int>(m_Items.size());
    // Qt needs the begin and end calls around the change so that the view and its selection
    // follow; both bounds are inclusive, hence row twice.
    beginInsertRows(QModelIndex(), row, row);
    m_Items.push_back(item);
    endInsertRows();
    return row;
  }
  void Remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    m_Items.erase(m_Items.begin() + row);
    endRemoveRows();
  }
  void Clear() {
    beginResetModel();
    m_Items.clear();
    endResetModel();
  }
  void Refresh() {
    if (!m_Items.empty()) emit dataChanged(index(0), index(static_cast<int>(m_Items.size()) - 1));
  }
  std::vector<AddressItem>& Items() { return m_Items; }

 private:
  CAddressListBox& m_Owner;
  std::vector<AddressItem> m_Items;
};

// Draws a row: the type picture in a square of the font's height at the left, the text opaque and clipped
// beside it, inverted when selected, and a focus frame only when the whole row is in view.
class CAddressListBox::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CAddressListBox& owner) : QStyledItemDelegate(&owner), m_Owner(owner) {}

  void paint(QPainter* dc, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const AddressItem& item = m_Owner.GetItem(index.row());
    if (!item.Address) return;
    dc->save();
    dc->setFont(m_Owner.font());
    // The font's height is also the picture's side: at 15 pixels the text begins 15 to the right
    // of the row's edge.
    const int h = QFontMetrics(m_Owner.font()).height();
    const QRect r = option.rect;
    const QColor window = m_Owner.palette().color(QPalette::Base);
    const QRect square(r.topLeft(), QSize(h, h));
    dc->fillRect(square.intersected(r), window);
    const QImage& picture = AddressTypePicture(item.Address->GetType());
    if (!picture.isNull()) DrawTransparentBitmap(*dc, square.left(), square.top(), square.left() + h, square.top() + h, picture);
    const QRect text = r.adjusted(h, 0, 0, 0);
    dc->setClipRect(text);
    dc->fillRect(text, window);
    dc->setPen(m_Owner.palette().color(QPalette::Text));
    dc->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_Owner.GetText(index.row()));
    if (option.state & QStyle::State_Selected) {
      // XOR with white turns each colour channel c into 255 - c, so a white base becomes black and
      // black text white.
      dc->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      dc->fillRect(text, Qt::white);
      dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // The focus frame goes round the picture too, so the text's clip has to end first.
    dc->setClipping(false);
    const bool focused = (option.state & QStyle::State_HasFocus) && m_Owner.hasFocus();
    if (focused && m_Owner.viewport()->rect().contains(r)) {
      QPen pen(m_Owner.palette().color(QPalette::Text), 0, Qt::DotLine);
      dc->setPen(pen);
      // A one-pixel outline reaches one pixel past the given width and height, so both shrink by
      // one to stay in the row.
      dc->drawRect(r.adjusted(0, 0, -1, -1));
    }
    dc->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(m_Owner.viewport()->width(), QFontMetrics(m_Owner.font()).height());
  }

 private:
  CAddressListBox& m_Owner;
};

CAddressListBox::CAddressListBox(QWidget* parent) : QListView(parent), m_Model(new Model(*this)) {
  setModel(m_Model);
  setItemDelegate(new Delegate(*this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CAddressListBox::~CAddressListBox() = default;

void CAddressListBox::SetBook(CAddressBook* book) {
  m_Book = book;
  m_Model->Refresh();
}

void CAddressListBox::SetShowNames(bool show) {
  m_ShowNames = show;
  m_Model->Refresh();
}

int CAddressListBox::AddItem(const AddressItem& item) { return m_Model->Append(item); }

void CAddressListBox::ResetContent() { m_Model->Clear(); }

int CAddressListBox::GetCount() const { return static_cast<int>(m_Model->Items().size()); }

// at() throws std::out_of_range for a bad index; -1 becomes a huge size_t and throws too.
const AddressItem& CAddressListBox::GetItem(int index) const { return m_Model->Items().at(static_cast<size_t>(index)); }

int CAddressListBox::GetCurSel() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

bool CAddressListBox::SetCurSel(int index) {
  if (index < 0 || index >= GetCount()) return false;
  setCurrentIndex(m_Model->index(index));
  return true;
}

QString CAddressListBox::GetText(int index) const {
  const AddressItem& item = GetItem(index);
  if (!item.Address) return item.Text;
  const QString address = item.Address->GetAddress();
  QString shown = address;
  // With the text "To:" and the address 1234, a lookup that gives "Ann (1234)" shows "To: Ann
  // (1234)"; with names off the row shows "To: 1234".
  if (m_ShowNames && m_Book) {
    const QString name = m_Book->LookupName(*item.Address);
    if (name != address) shown = name;
  }
  return item.Text + u' ' + shown;
}

void CAddressListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) DeleteSelected();
  QListView::keyPressEvent(event);
}

void CAddressListBox::DeleteSelected() {
  const int row = GetCurSel();
  if (row < 0) return;
  AddressItem& item = m_Model->Items()[static_cast<size_t>(row)];
  if (!item.Address || !item.List) return;
  const auto it = item.List->Find(item.Address);
  if (it == item.List->end()) return;
  // Read now, because RemoveAt frees the address.
  const int32_t maxLength = item.Address->GetMaxLength();
  item.List->RemoveAt(it);
  // Until the row goes, nothing may reach the freed address through it; GetText and paint both
  // test for null.
  item.Address = nullptr;
  m_Model->Remove(row);
  // The next row has moved up to this index. After deleting the last of three rows, 2 fails and
  // row 1 is selected; after the only row, -1 fails as well and none is.
  if (!SetCurSel(row)) SetCurSel(row - 1);
  viewport()->update();
  if (parentWidget()) parentWidget()->update();
  emit AddressDeleted(maxLength);
}
