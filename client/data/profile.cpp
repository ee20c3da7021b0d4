/*
 * Reads and writes the program's settings, in the registry or in memory. AppProfile hands out the
 * object given to SetAppProfile, or else the registry one. Registry access opens a key for each
 * call and converts names and text to Windows-1252; a missing key, a failed query or a wrong type
 * yields the caller's default or no value. The memory version keeps integers, strings and binary
 * data in separate maps, and each write first removes the name from all three.
 */
#include "data/profile.h"

#include <string>

#include "data/cp1252text.h"
#include "zelregistry.h"

namespace {

std::string SectionKey(const QString& section) { return "Software\\Vorlan\\Tolvar 3.0\\" + ToCp1252(section); }

// An open key of the program's section, closed on scope exit.
class Key {
 public:
  // Reading passes create as false, so looking up a missing section does not add it; writing
  // creates the missing parts of the path.
  Key(const QString& section, bool create) {
    const std::string path = SectionKey(section);
    LONG rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                     : RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_);
    if (rc != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

int32_t RegistryProfile::GetInt(const QString& section, const QString& entry, int32_t def) {
  Key key(section, false);
  if (!key.get()) return def;
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueEx(key.get(), ToCp1252(entry).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return def;
  // The bits are kept in both directions: -1 is stored as 0xFFFFFFFF and comes back as -1.
  return static_cast<int32_t>(value);
}

bool RegistryProfile::WriteInt(const QString& section, const QString& entry, int32_t value) {
  Key key(section, true);
  const DWORD v = static_cast<DWORD>(value);
  return key.get() && RegSetValueEx(key.get(), ToCp1252(entry).c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

QString RegistryProfile::GetString(const QString& section, const QString& entry, const QString& def) {
  Key key(section, false);
  if (!key.get()) return def;
  const std::string name = ToCp1252(entry);
  // A first query without a buffer gives type and size. If the value grows before the second
  // query, that one fails and the default is returned.
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return def;
  std::string bytes(size, '\0');
  if (size && RegQueryValueEx(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                              &size) != ERROR_SUCCESS)
    return def;
  // The value may have shrunk between the queries. The registry does not guarantee a terminator,
  // so the text ends at the first NUL or at the last byte: "abc" stored with its NUL arrives as 4
  // bytes and is cut to 3.
  bytes.resize(std::min<size_t>(size, bytes.size()));
  if (auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  return FromCp1252(bytes);
}

bool RegistryProfile::WriteString(const QString& section, const QString& entry, const QString& value) {
  Key key(section, true);
  // The size passed below includes the terminator that c_str supplies, so "abc" is written as 4
  // bytes.
  const std::string bytes = ToCp1252(value);
  return key.get() && RegSetValueEx(key.get(), ToCp1252(entry).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(bytes.c_str()),
                                    static_cast<DWORD>(bytes.size() + 1)) == ERROR_SUCCESS;
}

std::optional<QByteArray> RegistryProfile::GetBinary(const QString& section, const QString& entry,
                                                     qsizetype maxSize) {
  Key key(section, false);
  if (!key.get()) return std::nullopt;
  const std::string name = ToCp1252(entry);
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY || static_cast<qsizetype>(size) > maxSize)
    return std::nullopt;
  // An entry of zero bytes gives an empty array, not nullopt, and skips the second query.
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  // Type and size are checked again, as the value can change between the two queries.
  if (size && (RegQueryValueEx(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                               &size) != ERROR_SUCCESS ||
               type != REG_BINARY || static_cast<qsizetype>(size) > bytes.size()))
    return std::nullopt;
  bytes.resize(static_cast<qsizetype>(size));
  return bytes;
}

bool RegistryProfile::WriteBinary(const QString& section, const QString& entry, const QByteArray& bytes) {
  Key key(section, true);
  return key.get() && RegSetValueEx(key.get(), ToCp1252(entry).c_str(), 0, REG_BINARY,
                                    reinterpret_cast<const BYTE*>(bytes.constData()),
                                    static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

MemoryProfile::Key MemoryProfile::MakeKey(const QString& section, const QString& entry) {
  return {section.toCaseFolded(), entry.toCaseFolded()};  // names are case-insensitive
}

int32_t MemoryProfile::GetInt(const QString& section, const QString& entry, int32_t def) {
  return Int(section, entry).value_or(def);
}

// A name holds one value of one type, so writing an integer drops a string or binary entry of the
// same name.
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

std::optional<QByteArray> MemoryProfile::GetBinary(const QString& section, const QString& entry,
                                                   qsizetype maxSize) {
  auto it = binaries_.find(MakeKey(section, entry));
  // An entry larger than maxSize counts as missing and is not cut short.
  if (it == binaries_.end() || it->second.size() > maxSize) return std::nullopt;
  return it->second;
}

bool MemoryProfile::WriteBinary(const QString& section, const QString& entry, const QByteArray& bytes) {
  Remove(section, entry);
  binaries_[MakeKey(section, entry)] = bytes;
  return true;
}

// A string entry also answers as a number: "12" gives 12, and text that is no number gives 0, not
// the caller's default.
std::optional<int32_t> MemoryProfile::Int(const QString& section, const QString& entry) const {
  auto it = ints_.find(MakeKey(section, entry));
  if (it != ints_.end()) return it->second;
  auto st = strings_.find(MakeKey(section, entry));
  if (st != strings_.end()) {
    bool ok = false;
    int v = st->second.toInt(&ok);
    return ok ? v : 0;
  }
  return std::nullopt;
}

// Integers are not turned into text: after WriteInt, GetString returns its default for that name.
std::optional<QString> MemoryProfile::String(const QString& section, const QString& entry) const {
  auto it = strings_.find(MakeKey(section, entry));
  if (it != strings_.end()) return it->second;
  return std::nullopt;
}

void MemoryProfile::Remove(const QString& section, const QString& entry) {
  ints_.erase(MakeKey(section, entry));
  strings_.erase(MakeKey(section, entry));
  binaries_.erase(MakeKey(section, entry));
}

namespace {
Profile* g_profile = nullptr;
}

Profile& AppProfile() {
  static RegistryProfile registry;
  return g_profile ? *g_profile : registry;
}

// Null brings the registry profile back. The pointer is not owned, so the object must live as long
// as it is set here.
void SetAppProfile(Profile* profile) { g_profile = profile; }
