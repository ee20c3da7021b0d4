// The folder index shared by the inner frame and the tree.
#pragma once

enum FolderIndex : int { kOutBox = 0, kInBox = 1, kSentItems = 2, kDeletedItems = 3, kNoFolder = 4 };
constexpr int kFolderCount = 4;
