/*
 * Keeps settings in memory, numbers in one map and strings in another, under case-folded section
 * and entry names. A write first clears the key from both maps, so a written key sits in one of
 * them at most and the latest write decides its type. AppProfile hands out the profile set last,
 * or an in-memory one when none is set.
 */
#include "profile.h"

MemoryProfile::Key MemoryProfile::MakeKey(const QString& section, const QString& entry) {
  return {section.toCaseFolded(), entry.toCaseFolded()};  // names are case-insensitive
}

int32_t MemoryProfile::GetInt(const QString& section, const QString& entry, int32_t def) {
  return Int(section, entry).value_or(def);
}

bool MemoryProfile::WriteInt(const QString& section, const QString& entry, int32_t value) {
  Remove(section, entry);
  ints_[MakeKey(section, entry)] = value;
  return true;
}

QString MemoryProfile::GetString(const QString& section, const QString& entry, const QString& def) {
  return String(section, entry).value_or(def);
}

bool MemoryProfile::WriteString(const QString& section, const QString& entry, const QString& value) {
  Remove(section, entry);
  strings_[MakeKey(section, entry)] = value;
  return true;
}

std::optional<int32_t> MemoryProfile::Int(const QString& section, const QString& entry) const {
  auto it = ints_.find(MakeKey(section, entry));
  if (it != ints_.end()) return it->second;
  // A string entry is read as a decimal number: "12" gives 12, while "abc" gives 0 and not the
  // caller's default, because the entry exists.
  auto st = strings_.find(MakeKey(section, entry));
  if (st != strings_.end()) {
    bool ok = false;
    int v = st->second.toInt(&ok);
    return ok ? v : 0;
  }
  return std::nullopt;
}

std::optional<QString> MemoryProfile::String(const QString& section, const QString& entry) const {
  auto it = strings_.find(MakeKey(section, entry));
  if (it != strings_.end()) return it->second;
  return std::nullopt;
}

void MemoryProfile::Remove(const QString& section, const QString& entry) {
  ints_.erase(MakeKey(section, entry));
  strings_.erase(MakeKey(section, entry));
}

namespace {
Profile* g_profile = nullptr;
}

Profile& AppProfile() {
  static MemoryProfile fallback;
  return g_profile ? *g_profile : fallback;
}

// The pointer is only borrowed, so the profile must outlive its use here; null brings the fallback
// back.
void SetAppProfile(Profile* profile) { g_profile = profile; }
