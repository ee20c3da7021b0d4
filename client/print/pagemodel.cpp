#include "print/pagemodel.h"

PageModel::PageModel(LineSink& sink, int lineOffset)
    : sink_(sink), columns_(sink.Columns()), lines_(sink.Rows() - lineOffset) {}

void PageModel::Advance() {
  if (++line_ > lines_) {
    sink_.NewPage();
    line_ = 1;
  }
}
