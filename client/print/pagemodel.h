// Fixed-pitch page of character columns and lines over a line sink: the current line and the page breaks.
#pragma once
#include <QString>

#include "print/linesink.h"

class PageModel {
 public:
  // Lines per page are the sink's rows less the offset (3 for the message prints, 1 for the address book).
  PageModel(LineSink& sink, int lineOffset);

  int Columns() const { return columns_; }
  int LinesPerPage() const { return lines_; }
  int Line() const { return line_; }
  void SetLine(int line) { line_ = line; }

  void Text(int column, const QString& text) { sink_.Text(line_, column, text); }
  void Rule(int column) { sink_.Rule(line_, column); }
  // Next line; past the last line of the page the next page starts at line 1.
  void Advance();
  // The first page's heading: the title after indent blanks on line 0, a rule on line 2; line 3 follows.
  void Heading(const QString& title, int indent);

 private:
  LineSink& sink_;
  int columns_;
  int lines_;
  int line_ = 0;
};
