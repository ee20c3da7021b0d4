/*
 * Draws pictures with a colour key and reads list selections as sorted row numbers.
 */
#include "ui/drawhelpers.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>

void DrawTransparentBitmap(QPainter& dc, int x1, int y1, int x2, int y2, const QImage& bitmap) {
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0 || bitmap.isNull()) return;
  QImage image = bitmap.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
  // The key is read after scaling, and alpha is forced to opaque on both sides so that only the
  // colour is compared. Matching pixels become 0, fully transparent.
  const QRgb transparent = image.pixel(0, 0) | 0xFF000000u;
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      if ((line[x] | 0xFF000000u) == transparent) line[x] = 0;
  }
  dc.drawImage(x1, y1, image);
}

std::vector<int> GetSelectedItems(const QAbstractItemView& list) {
  std::vector<int> rows;
  if (const QItemSelectionModel* selection = list.selectionModel())
    for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
  // The selection model promises no row order, hence the sort.
  std::sort(rows.begin(), rows.end());
  return rows;
}
