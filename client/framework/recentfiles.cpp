/*
 * Keeps the recent files in memory, newest first, and writes them to the profile when the list
 * changes. A path added again moves to the front instead of appearing twice.
 */
#include "framework/recentfiles.h"

#include "data/profile.h"

namespace {
const QString kSection = QStringLiteral("Recent File List");
QString Entry(int i) { return QStringLiteral("File%1").arg(i + 1); }
}  // namespace

void RecentFileList::Load() {
  m_Files.clear();
  for (int i = 0; i < kSize; ++i) {
    const QString path = AppProfile().GetString(kSection, Entry(i), QString());
    if (!path.isEmpty()) m_Files.append(path);
  }
}

void RecentFileList::Add(const QString& path) {
  m_Files.removeAll(path);
  m_Files.prepend(path);
  while (m_Files.size() > kSize) m_Files.removeLast();
  Save();
}

void RecentFileList::Remove(const QString& path) {
  if (m_Files.removeAll(path)) Save();
}

void RecentFileList::Save() const {
  // Slots past the end of the list get an empty string, which clears leftovers and which Load
  // skips.
  for (int i = 0; i < kSize; ++i) AppProfile().WriteString(kSection, Entry(i), m_Files.value(i));
}
