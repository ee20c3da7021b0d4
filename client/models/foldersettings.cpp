#include "models/foldersettings.h"

#include <algorithm>

#include "data/profile.h"
#include "models/foldercolumns.h"

namespace {
const QString kSortColumn = QStringLiteral("Sort Column");
const QString kSortDescending = QStringLiteral("Sort Descending");
}  // namespace

void LoadColumnSettings(Profile& profile, const FolderSpec& spec, FolderSettings& settings) {
  settings.widths.resize(spec.columns.size());
  for (size_t i = 0; i < spec.columns.size(); ++i)
    settings.widths[i] = std::max(0, profile.GetInt(spec.section, spec.columns[i].widthKey, settings.widths[i]));
  settings.sortColumn = profile.GetInt(spec.section, kSortColumn, settings.sortColumn);
  settings.sortDescending = profile.GetInt(spec.section, kSortDescending, settings.sortDescending ? 1 : 0) != 0;
}

void SaveColumnSettings(Profile& profile, const FolderSpec& spec, const FolderSettings& settings) {
  for (size_t i = 0; i < spec.columns.size() && i < settings.widths.size(); ++i)
    profile.WriteInt(spec.section, spec.columns[i].widthKey, settings.widths[i]);
  profile.WriteInt(spec.section, kSortColumn, settings.sortColumn);
  profile.WriteInt(spec.section, kSortDescending, settings.sortDescending ? 1 : 0);
}
