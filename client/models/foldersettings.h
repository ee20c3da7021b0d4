// A folder view's column widths and sort order as the profile keeps them in the
// view's section.
#pragma once
#include <vector>

class Profile;
struct FolderTable;

struct FolderSettings {
  std::vector<int> widths;
  int sortColumn = 0;
  bool sortDescending = false;
};

// Each value read with the current one as default; widths below 0 become 0.
void LoadColumnSettings(Profile& profile, const FolderTable& table, FolderSettings& settings);
void SaveColumnSettings(Profile& profile, const FolderTable& table, const FolderSettings& settings);
