/*
 * Draws a push button entirely by hand. paintEvent draws the frame first, because the frame also
 * fills the background, and then the picture, caption and focus dots over it. Pen gives the frame
 * code lines that leave out their end point, and the frame's coordinates depend on that. Keys are
 * handled in two places: event takes Tab, keyPressEvent takes Enter.
 */
#include "ui/imagebutton.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/drawhelpers.h"

namespace {

// Pen moves as the window system draws them: a line covers its start and not its end.
class Pen {
 public:
  explicit Pen(QPainter& dc) : m_Dc(dc) {}
  // Width 0 is a cosmetic pen, one pixel wide under any scaling.
  void Select(const QColor& colour) { m_Dc.setPen(QPen(colour, 0)); }
  void MoveTo(int x, int y) { m_At = QPoint(x, y); }
  void LineTo(int x, int y) {
    const QPoint end(x, y);
    // The step is the sign of the move on each axis. From (0, 0) to (5, 0) it is (1, 0), so x 0 to
    // 4 are drawn and 5 is left to the next line; a move of no length draws nothing.
    const QPoint step((end.x() > m_At.x()) - (end.x() < m_At.x()), (end.y() > m_At.y()) - (end.y() < m_At.y()));
    if (step != QPoint(0, 0)) m_Dc.drawLine(m_At, end - step);
    m_At = end;
  }
  // Outline of (l, t)-(r, b), right and bottom exclusive, filled with fill.
  void Rectangle(int l, int t, int r, int b, const QColor& fill) {
    m_Dc.fillRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), fill);
    MoveTo(l, t);
    LineTo(r - 1, t);
    LineTo(r - 1, b - 1);
    LineTo(l, b - 1);
    LineTo(l, t);
  }

 private:
  QPainter& m_Dc;
  QPoint m_At;
};

}  // namespace

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }

void CImageButton::SetBitmap(const QImage& bitmap) {
  m_Bitmap = bitmap;
  update();
}

QSize CImageButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  // The picture is a square of the font's height followed by a gap of one average character, as
  // DrawFace lays it out; change both together.
  const int extra = m_Bitmap.isNull() ? 0 : fm.height() + fm.averageCharWidth();
  return QSize(fm.horizontalAdvance(text()) + extra + 16, fm.height() + 10);
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  const bool focused = hasFocus();
  DrawFrame(dc, rect(), isDown(), focused);
  DrawFace(dc, rect(), focused);
}

void CImageButton::DrawFrame(QPainter& dc, const QRect& rect, bool pressed, bool focused) {
  const QPalette& pal = palette();
  const QColor face = pal.color(QPalette::Button), highlight = pal.color(QPalette::Light),
               light = pal.color(QPalette::Midlight), shadow = pal.color(QPalette::Dark), black(Qt::black);
  // f: the rectangle shrunk by 1 on the right and the bottom; right and bottom are exclusive.
  int left = rect.left(), top = rect.top(), right = rect.left() + rect.width() - 1,
      bottom = rect.top() + rect.height() - 1;
  Pen pen(dc);
  // The face-coloured outline leaves no border visible. Only a raised button with focus gets the
  // black one, and its edges then move in by one pixel to make room.
  if (!focused || pressed) {
    pen.Select(face);
    pen.Rectangle(left, top, right, bottom, face);
  } else {
    pen.Select(black);
    pen.Rectangle(left, top, right, bottom, face);
    ++left, ++top, --right, --bottom;
  }
  pen.Select(pressed ? shadow : highlight);
  pen.MoveTo(left, bottom);
  pen.LineTo(left, top);
  pen.LineTo(right, top);
  pen.Select(pressed ? light : black);
  pen.MoveTo(left, bottom);
  pen.LineTo(right, bottom);
  // Ends one above top because the end point is not drawn; this way the corner pixel (right, top)
  // is painted too.
  pen.LineTo(right, top - 1);
  pen.Select(pressed ? black : light);
  pen.MoveTo(right - 1, top + 1);
  pen.LineTo(left + 1, top + 1);
  pen.LineTo(left + 1, bottom - 1);
  if (!pressed) {
    pen.Select(shadow);
    pen.MoveTo(left + 1, bottom - 1);
    pen.LineTo(right - 1, bottom - 1);
    pen.LineTo(right - 1, top);
  }
}

void CImageButton::DrawFace(QPainter& dc, const QRect& r, bool focused) {
  const QFontMetrics fm = dc.fontMetrics();
  const int w = r.width(), h = r.height();
  const int cx = fm.horizontalAdvance(text()), cy = fm.height(), a = fm.averageCharWidth();
  QRect caption;
  if (!m_Bitmap.isNull()) {
    // Picture, gap and caption are centred as one block. With w 100, cx 40, cy 16 and a 6, left is
    // 19, the caption runs from 41 to 81 and 19 pixels remain on the right.
    const int left = (w - cx - cy - a) / 2, top = (h - cy) / 2;
    DrawTransparentBitmap(dc, left, top, left + cy, top + cy, m_Bitmap);
    caption = QRect(left + cy + a, top, cx, cy);
  } else {
    const int left = (w - cx) / 2, top = (h - cy) / 2;
    caption = QRect(left, top, cx + cy, cy);
  }
  dc.setPen(palette().color(QPalette::ButtonText));
  dc.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text());
  if (focused) {  // dotted, every other pixel, 4 pixels inside
    // The far edges are inclusive: for a width of 100 the dots run from 4 to 95, which leaves 4
    // pixels on either side.
    const int l = r.left() + 4, t = r.top() + 4, rr = r.left() + w - 5, b = r.top() + h - 5;
    // Testing x + y, not x or y alone, puts all four sides on one checkerboard, so the dots meet
    // properly at the corners.
    for (int x = l; x <= rr; ++x)
      for (int y : {t, b})
        if ((x + y) % 2 == 0) dc.drawPoint(x, y);
    for (int y = t; y <= b; ++y)
      for (int x : {l, rr})
        if ((x + y) % 2 == 0) dc.drawPoint(x, y);
  }
}

bool CImageButton::event(QEvent* e) {
  // QWidget::event uses Tab to move the focus before keyPressEvent is reached, so it has to be
  // caught here.
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      focusNextPrevChild(true);
      return true;
    }
  }
  return QAbstractButton::event(e);
}

void CImageButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    click();
    // Accepting the key keeps it from going on to the dialog, where it could press the default
    // button as well.
    e->accept();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}
