// The address book: named individuals and address lists kept in their own archive file, with a name index.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <QHash>
#include <QString>

#include "data/document.h"
#include "data/person.h"
#include "zeltypes.h"

class CAddress;
class CObList;

class CAddressBook : public CDocument {
 public:
  CAddressBook();
  ~CAddressBook() override;

  // Reads the path from the profile entry section/key and loads it, or starts a new book. Every failure
  // leaves its text in GetLastError().
  BOOL Open(const QString& section, const QString& key);
  BOOL Save(const QString& path);
  // The entries, or null after a load that failed (then the last error is the "Invalid File" message).
  CObList* GetEntries();
  // Adds a copy of the entry in name order, or merges it into a same-named entry.
  BOOL AddEntry(const CPerson* entry, BOOL update);
  // What the book orders and matches names by: their upper-case Windows-1252 bytes.
  static std::string NameKey(const QString& name);
  void IndexEntry(const CPerson& entry);
  void AddToIndex(const QString& name, const CAddress& address);
  static QString IndexKey(const CAddress& address);
  QString LookupName(const CAddress& address) const;
  QString LookupNameExcept(const CAddress& address, const QString& name) const;
  BOOL IsReadOnly() const { return m_ReadOnly; }
  void SetOwner(CDocument* owner) { m_Owner = owner; }
  CDocument* GetOwner() const { return m_Owner; }
  const QString& GetSection() const { return m_Section; }
  const QString& GetKey() const { return m_Key; }

  // Never asks anything before closing.
  BOOL SaveModified() { return TRUE; }
  BOOL OnNewDocument();
  BOOL OnOpenDocument(const QString& path);
  BOOL OnSaveDocument(const QString& path);

  // The file's archive: one list of entries. Reading throws ArchiveError.
  static std::unique_ptr<CObList> ReadEntries(std::string_view bytes);
  static std::string WriteEntries(const CObList& entries);

 protected:
  // access(2) on the path; tests replace it to stand for files the user may not read or write.
  virtual bool CanAccess(const QString& path, int mode) const;

 private:
  void SetInvalidFile();

  BOOL m_ReadOnly = FALSE;
  QString m_Key = QStringLiteral("FileName");
  QString m_Section = QStringLiteral("Address Book");
  CDocument* m_Owner = nullptr;
  std::unique_ptr<CObList> m_Entries;
  QHash<QString, QString> m_Index;
};
