// Line sink that paints on a printer or PDF device in the system's fixed-pitch font.
#pragma once
#include <functional>

#include <QFont>
#include <QFontMetrics>

#include "print/linesink.h"
#include "print/pagemodel.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;

// The fixed-pitch grid of a page: line height and character width in device units, columns and lines.
struct PageGrid {
  int lineHeight;
  int charWidth;
  int columns;
  int rows;
};
// The system fixed-pitch font's grid on the device, at the device's resolution.
PageGrid MeasurePage(const QPagedPaintDevice& device);

class PainterSink : public LineSink {
 public:
  // The painter is active on the device.
  PainterSink(QPainter& painter, QPagedPaintDevice& device);

  int Columns() const override { return grid_.columns; }
  int Rows() const override { return grid_.rows; }
  void Text(int line, int column, const QString& text) override;
  void Rule(int line, int column) override;
  void NewPage() override;

 private:
  QPainter& painter_;
  QPagedPaintDevice& device_;
  QFont font_;
  QFontMetrics metrics_;
  PageGrid grid_;
};

// Prints one layout as the named document on the printer; false when painting could not start.
bool PrintLayout(QPrinter& printer, const QString& docName, int lineOffset,
                 const std::function<void(PageModel&)>& layout);
