/*
 * Paints a tree item's icon and label into a transparent pixmap and shows it in a small window
 * that is moved along with the mouse.
 */
#include "ui/dragpicture.h"

#include <algorithm>

#include <QPainter>
#include <QTreeWidgetItem>

namespace {

constexpr int kIcon = 16;
constexpr int kGap = 3;

QPixmap PictureOf(const QTreeWidgetItem& item, const QFont& font, const QPalette& palette) {
  const QFontMetrics metrics(font);
  const QString text = item.text(0);
  const int height = std::max(kIcon, metrics.height());
  // A label 40 pixels wide gives 16 + 3 + 40 + 3 = 62; the text starts at 19.
  QPixmap picture(kIcon + kGap + metrics.horizontalAdvance(text) + kGap, height);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  item.icon(0).paint(&p, QRect(0, (height - kIcon) / 2, kIcon, kIcon));
  p.setFont(font);
  p.setPen(palette.color(QPalette::Text));
  p.drawText(QRect(kIcon + kGap, 0, picture.width() - kIcon - kGap, height), Qt::AlignLeft | Qt::AlignVCenter,
             text);
  return picture;
}

}  // namespace

CDragPicture::CDragPicture(const QTreeWidgetItem& item, const QFont& font, const QPoint& global)
    : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
  setObjectName(QStringLiteral("DragPicture"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setPixmap(PictureOf(item, font, palette()));
  resize(pixmap().size());
  // Placed before it is shown, so it does not flash up elsewhere.
  MoveTo(global);
  show();
}

// With the mouse at (100, 50) the window's corner goes to (92, 42).
void CDragPicture::MoveTo(const QPoint& global) { move(global - kHotSpot); }
