/*
 * Paints the folder lists' icons in code on transparent pixmaps. Draw prepares the pixmap and
 * painter, the shape functions supply only the strokes, and the public functions return the icons
 * in image index order, so reordering a list changes what rows show.
 */
#include "ui/folderimages.h"

#include <QPainter>
#include <QPixmap>
#include <functional>

namespace {

constexpr int kSize = 13;

QIcon Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  paint(p);
  // Painting has to end before the pixmap is shared with the icon.
  p.end();
  return QIcon(pixmap);
}

// A closed envelope; filled yellow when new.
QIcon Envelope(const QColor& fill) {
  return Draw([fill](QPainter& p) {
    p.setPen(QColor(60, 60, 60));
    p.setBrush(fill);
    // An outline with a one-pixel pen covers one pixel more than its size: x 0 to 12 and y 2 to
    // 10, the full 13 pixel width.
    p.drawRect(0, 2, 12, 8);
    p.drawLine(0, 2, 6, 7);
    p.drawLine(12, 2, 6, 7);
  });
}

// A page with text lines; a red cross over it for an error.
QIcon Page(bool error) {
  return Draw([error](QPainter& p) {
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(2, 0, 8, 12);
    for (int y = 3; y <= 9; y += 3) p.drawLine(4, y, 8, y);
    if (error) {
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(1, 1, 11, 11);
      p.drawLine(11, 1, 1, 11);
    }
  });
}

QIcon Dot(const QColor& fill) {
  return Draw([fill](QPainter& p) {
    // Draw turns antialiasing off to keep straight lines crisp; a circle this small needs it back
    // on.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(150));
    p.setBrush(fill);
    p.drawEllipse(1, 1, 10, 10);
  });
}

QIcon Check() {
  return Draw([](QPainter& p) {
    p.setPen(QPen(QColor(0, 140, 0), 2));
    p.drawLine(1, 7, 4, 10);
    p.drawLine(4, 10, 11, 2);
  });
}

QIcon ReplyArrow() {
  return Draw([](QPainter& p) {
    p.setPen(QPen(QColor(0, 70, 170), 2));
    p.drawLine(2, 5, 11, 5);
    p.drawLine(11, 5, 11, 11);
    p.drawLine(2, 5, 5, 2);
    p.drawLine(2, 5, 5, 8);
  });
}

}  // namespace

std::vector<QIcon> InBoxImages() { return {Envelope(Qt::white), Envelope(QColor(255, 220, 60))}; }

std::vector<QIcon> OutBoxImages() { return {Page(false), Page(true)}; }

std::vector<QIcon> SentItemsImages() {
  // The empty icon holds index 0, so the four event images start at 1.
  return {QIcon(), Dot(QColor(90, 140, 230)), Dot(QColor(60, 180, 60)), Check(), ReplyArrow()};
}

std::vector<QIcon> DeletedItemsImages() { return {Page(false), Envelope(Qt::white)}; }
