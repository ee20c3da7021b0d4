// Line sink that keeps what was drawn, page by page, for tests and measurements.
#pragma once
#include <vector>

#include <QString>

#include "print/linesink.h"

class RecordingSink : public LineSink {
 public:
  struct Item {
    int page;  // from 1
    int line;
    int column;
    bool rule;
    QString text;  // empty for a rule
    bool operator==(const Item&) const = default;
  };

  RecordingSink(int columns, int rows) : columns_(columns), rows_(rows) {}

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Text(int line, int column, const QString& text) override {
    items_.push_back({page_, line, column, false, text});
  }
  void Rule(int line, int column) override { items_.push_back({page_, line, column, true, {}}); }
  void NewPage() override { ++page_; }

  const std::vector<Item>& Items() const { return items_; }
  int Pages() const { return page_; }

 private:
  int columns_;
  int rows_;
  int page_ = 1;
  std::vector<Item> items_;
};
