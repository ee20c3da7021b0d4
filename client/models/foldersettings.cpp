/*
 * Moves a folder view's column widths and sort order between FolderSettings and the table's
 * profile section.
 */
#include "models/foldersettings.h"

#include <algorithm>

#include "data/profile.h"
#include "models/foldercolumns.h"

namespace {
const QString kSortColumn = QStringLiteral("Sort Column");
const QString kSortDescending = QStringLiteral("Sort Descending");
}  // namespace

void LoadColumnSettings(Profile& profile, const FolderTable& table, FolderSettings& settings) {
  // Gives each column a slot before reading; a new slot holds 0, which is then the default for a
  // missing entry.
  settings.widths.resize(table.columns.size());
  for (size_t i = 0; i < table.columns.size(); ++i)
    settings.widths[i] = std::max(0, profile.GetInt(table.section, table.columns[i].widthKey, settings.widths[i]));
  // Taken without a range check; FolderModel keeps list order for a column outside the table.
  settings.sortColumn = profile.GetInt(table.section, kSortColumn, settings.sortColumn);
  settings.sortDescending = profile.GetInt(table.section, kSortDescending, settings.sortDescending ? 1 : 0) != 0;
}

void SaveColumnSettings(Profile& profile, const FolderTable& table, const FolderSettings& settings) {
  // Stops at the shorter of the two, so columns without a width keep their stored entry.
  for (size_t i = 0; i < table.columns.size() && i < settings.widths.size(); ++i)
    profile.WriteInt(table.section, table.columns[i].widthKey, settings.widths[i]);
  profile.WriteInt(table.section, kSortColumn, settings.sortColumn);
  profile.WriteInt(table.section, kSortDescending, settings.sortDescending ? 1 : 0);
}
