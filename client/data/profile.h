// The program's settings, by section and entry, as the records and documents read and write them.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>

class Profile {
 public:
  virtual ~Profile() = default;
  virtual int32_t GetInt(const QString& section, const QString& entry, int32_t def) = 0;
  virtual bool WriteInt(const QString& section, const QString& entry, int32_t value) = 0;
  // An absent entry gives the default; an empty one gives the empty text.
  virtual QString GetString(const QString& section, const QString& entry, const QString& def) = 0;
  virtual bool WriteString(const QString& section, const QString& entry, const QString& value) = 0;
  // Raw bytes: nothing when absent, of another type, or longer than maxSize.
  virtual std::optional<QByteArray> GetBinary(const QString& section, const QString& entry, qsizetype maxSize) = 0;
  virtual bool WriteBinary(const QString& section, const QString& entry, const QByteArray& bytes) = 0;
};

// The program's settings in the registry: HKEY_CURRENT_USER\Software\Vorlan\Tolvar 3.0\<section>, integers
// as REG_DWORD and texts as REG_SZ in Windows-1252.
class RegistryProfile : public Profile {
 public:
  int32_t GetInt(const QString& section, const QString& entry, int32_t def) override;
  bool WriteInt(const QString& section, const QString& entry, int32_t value) override;
  QString GetString(const QString& section, const QString& entry, const QString& def) override;
  bool WriteString(const QString& section, const QString& entry, const QString& value) override;
  std::optional<QByteArray> GetBinary(const QString& section, const QString& entry, qsizetype maxSize) override;
  bool WriteBinary(const QString& section, const QString& entry, const QByteArray& bytes) override;
};

// Settings kept in memory, for tools and tests that must not change the user's settings.
class MemoryProfile : public Profile {
 public:
  int32_t GetInt(const QString& section, const QString& entry, int32_t def) override;
  bool WriteInt(const QString& section, const QString& entry, int32_t value) override;
  QString GetString(const QString& section, const QString& entry, const QString& def) override;
  bool WriteString(const QString& section, const QString& entry, const QString& value) override;
  std::optional<QByteArray> GetBinary(const QString& section, const QString& entry, qsizetype maxSize) override;
  bool WriteBinary(const QString& section, const QString& entry, const QByteArray& bytes) override;

  std::optional<int32_t> Int(const QString& section, const QString& entry) const;
  std::optional<QString> String(const QString& section, const QString& entry) const;
  void Remove(const QString& section, const QString& entry);

 private:
  using Key = std::pair<QString, QString>;
  static Key MakeKey(const QString& section, const QString& entry);
  std::map<Key, int32_t> ints_;
  std::map<Key, QString> strings_;
  std::map<Key, QByteArray> binaries_;
};

// The process's profile, the registry unless SetAppProfile installs another (not owned; null restores the
// registry).
Profile& AppProfile();
void SetAppProfile(Profile* profile);

// Replaces the process's profile for its lifetime.
class ScopedProfile {
 public:
  explicit ScopedProfile(Profile& p) { SetAppProfile(&p); }
  ~ScopedProfile() { SetAppProfile(nullptr); }
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;
};

inline const QString kSectionAddressBook = QStringLiteral("Address Book");
inline const QString kEntryDefMsgLen = QStringLiteral("DefMsgLen");
inline const QString kEntryFileName = QStringLiteral("FileName");
inline const QString kSectionSubscriber = QStringLiteral("Subscriber");
inline const QString kEntryPin = QStringLiteral("Pin");
