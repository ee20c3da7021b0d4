// Where a page model's lines go: text at a character column of a line, rules, page breaks.
#pragma once
#include <QString>

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Characters per line and lines on a page (before the layout's own offset).
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;
  // Text whose top lies on the line, starting at the column.
  virtual void Text(int line, int column, const QString& text) = 0;
  // A straight line along the top of the line, from the column to the right edge.
  virtual void Rule(int line, int column) = 0;
  // Ends the current page and starts the next.
  virtual void NewPage() = 0;
};
