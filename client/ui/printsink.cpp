#include "ui/printsink.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPrinter>

namespace {

// The system's fixed-pitch font, spaced so that every character takes a whole number of device units: the
// characters of a line then stay on the columns however long it is.
QFont PrintFont(const QPaintDevice& device) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const qreal advance = QFontMetricsF(font, &device).horizontalAdvance(u'M');
  if (advance > 0)
    font.setLetterSpacing(QFont::PercentageSpacing, 100 * std::max<qreal>(1, std::round(advance)) / advance);
  return font;
}

}  // namespace

PageGrid MeasurePage(const QPagedPaintDevice& device) {
  const QFontMetrics metrics(PrintFont(device), &device);
  const int h = std::max(1, metrics.lineSpacing());
  const int w = std::max(1, metrics.horizontalAdvance(u'M'));
  return {h, w, device.width() / w, device.height() / h};
}

PainterSink::PainterSink(QPainter& painter, QPagedPaintDevice& device)
    : painter_(painter),
      device_(device),
      font_(PrintFont(device)),
      metrics_(font_, &device),
      grid_(MeasurePage(device)) {
  painter_.setFont(font_);
  painter_.setPen(QPen(Qt::black, 0));
}

void PainterSink::Text(int line, int column, const QString& text) {
  // The top of the text lies on the line: the baseline is one ascent below it.
  painter_.drawText(QPoint(column * grid_.charWidth, line * grid_.lineHeight + metrics_.ascent()), text);
}

void PainterSink::Rule(int line, int column) {
  const int y = line * grid_.lineHeight;
  painter_.drawLine(column * grid_.charWidth, y, grid_.columns * grid_.charWidth, y);
}

void PainterSink::NewPage() { device_.newPage(); }

bool PrintLayout(QPrinter& printer, const QString& docName, int lineOffset,
                 const std::function<void(PageModel&)>& layout) {
  printer.setDocName(docName);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  PainterSink sink(painter, printer);
  PageModel page(sink, lineOffset);
  layout(page);
  painter.end();
  return true;
}
