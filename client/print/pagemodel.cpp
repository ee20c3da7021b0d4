#include "print/pagemodel.h"

PageModel::PageModel(LineSink& sink, int lineOffset)
    : sink_(sink), columns_(sink.Columns()), lines_(sink.Rows() - lineOffset) {}

void PageModel::Heading(const QString& title, int indent) {
  SetLine(0);
  Text(0, QString(indent, u' ') + title);
  SetLine(2);
  Rule(0);
  SetLine(3);
}

void PageModel::Advance() {
  if (++line_ > lines_) {
    sink_.NewPage();
    line_ = 1;
  }
}
