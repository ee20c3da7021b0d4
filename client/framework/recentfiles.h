// The four most recently used store files, kept in the profile section "Recent File List" as File1..File4.
#pragma once
#include <QStringList>

class RecentFileList {
 public:
  static constexpr int kSize = 4;
  // Reads the entries from the profile.
  void Load();
  // Puts path first (once), keeps four and writes the entries.
  void Add(const QString& path);
  void Remove(const QString& path);
  QString First() const { return m_Files.value(0); }
  const QStringList& Files() const { return m_Files; }

 private:
  void Save() const;
  QStringList m_Files;
};
