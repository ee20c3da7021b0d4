// The picture that follows the mouse while an item is dragged: the item's icon and label in a window of
// its own over the whole screen, which takes no input.
#pragma once
#include <QLabel>

class QTreeWidgetItem;

class CDragPicture : public QLabel {
  Q_OBJECT

 public:
  // The item's picture, its hot spot at (8, 8), shown at the global point.
  CDragPicture(const QTreeWidgetItem& item, const QFont& font, const QPoint& global);
  void MoveTo(const QPoint& global);

  static constexpr QPoint kHotSpot{8, 8};
};
