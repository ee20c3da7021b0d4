/*
 * Paints the type pictures in code, once, on a background colour that stands for transparent, and
 * builds icons from them with real transparency.
 */
#include "ui/addresspictures.h"

#include <array>

#include <QPainter>

#include "ui/drawhelpers.h"

namespace {

constexpr int kSide = 16;
// No shape may cover the top-left pixel or use this colour, since that pixel tells which colour is
// transparent.
const QColor kBackground(255, 0, 255);

// A pager: a dark body with a light screen; two-way pagers carry an arrow each way, one-way ones one.
QImage Pager(bool twoWay) {
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.fillRect(2, 3, 12, 10, QColor(40, 40, 40));
  p.fillRect(4, 5, 8, 4, QColor(150, 220, 150));
  p.setPen(QColor(255, 255, 255));
  p.drawLine(4, 11, 7, 11);
  if (twoWay) p.drawLine(9, 11, 11, 11);
  return image;
}

QImage Envelope() {
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.fillRect(1, 4, 14, 9, QColor(250, 250, 230));
  p.setPen(QColor(60, 60, 60));
  // An outline of 13 by 8 covers 14 by 9 pixels, the same as the fill above.
  p.drawRect(1, 4, 13, 8);
  p.drawLine(1, 4, 8, 9);
  p.drawLine(14, 4, 8, 9);
  return image;
}

}  // namespace

const QImage& AddressTypePicture(int32_t type) {
  static const std::array<QImage, 4> pictures = {QImage(), Pager(true), Pager(false), Envelope()};
  // Slot 0 is the null image, so an unknown type gets that and does not index past the array.
  return type >= 1 && type <= 3 ? pictures[static_cast<size_t>(type)] : pictures[0];
}

QIcon AddressTypeIcon(int32_t type) {
  QImage icon(kSide, kSide, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  const QImage& picture = AddressTypePicture(type);
  if (!picture.isNull()) {
    QPainter p(&icon);
    DrawTransparentBitmap(p, 0, 0, kSide, kSide, picture);
  }
  return QIcon(QPixmap::fromImage(icon));
}
