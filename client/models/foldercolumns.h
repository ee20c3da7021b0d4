// What each folder view shows: its profile section, list and lock, columns,
// default sort, row images and which records get a row.
#pragma once
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

class CObject;
class CObList;
class CTolvarDoc;

struct FolderColumn {
  QString header;
  QString widthKey;
  int initialWidth;
  // The text measured for the default width; null for the "Text" column, which
  // takes the rest.
  std::function<QString()> sample;
  std::function<QString(const CObject&)> cell;
  std::function<QString(const CObject&)> sortKey;
};

struct FolderTable {
  QString section;
  CObList* (*list)(CTolvarDoc&);
  std::recursive_mutex& (*lock)();
  std::vector<FolderColumn> columns;
  int defaultSort;
  // Before the first initial update.
  int provisionalSort;
  // The row image's index.
  std::function<int(const CObject&)> image;
  // Records with the "shown selected" flag come up selected.
  bool showsSelected;
  // Whether the record gets a row.
  std::function<bool(const CObject&)> accepts;
};

const FolderTable& OutBoxTable();
const FolderTable& InBoxTable();
const FolderTable& SentItemsTable();
const FolderTable& DeletedItemsTable();

// The time of the width sample, 31 December 1998 23:59:59 local, as times are
// shown.
QString TimeSample();
// The "Text" column's width: what the others and the scroll bar leave of the
// client width, at least 200.
int TextColumnWidth(int clientWidth, int otherWidths, int scrollBarWidth);
