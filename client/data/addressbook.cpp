/*
 * Keeps the entries in a list ordered by NameKey and, beside it, a hash from address text and type
 * to a person's name. Loading fills both from the archive, AddEntry updates both, and the lookups
 * consult the hash alone. A null m_Entries marks a load that failed: GetEntries and OnSaveDocument
 * then report an error, so a damaged file is not overwritten with an empty book.
 */
#include "data/addressbook.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "data/address.h"
#include "data/archive.h"
#include "data/atomicfile.h"
#include "data/compoundfile.h"
#include "data/cp1252text.h"
#include "data/profile.h"

// The list starts empty rather than null, because null means a failed load.
CAddressBook::CAddressBook() : m_Entries(std::make_unique<CObList>()) {}

CAddressBook::~CAddressBook() = default;

bool CAddressBook::CanAccess(const QString& path, int mode) const {
  return access(QFile::encodeName(path).constData(), mode) == 0;
}

void CAddressBook::SetInvalidFile() {
  SetLastError(QStringLiteral("Invalid address book file.\n"), QStringLiteral("Invalid File"));
}

BOOL CAddressBook::Open(const QString& section, const QString& key) {
  m_ReadOnly = FALSE;  // a book moved to a writable file may be changed again
  m_Section = section;
  m_Key = key;
  const QString path = AppProfile().GetString(m_Section, m_Key, QString());
  // A path that is unset, or that names nothing on disk, counts as a new book and not as an error.
  if (path.isEmpty() || !CanAccess(path, F_OK)) return OnNewDocument();
  if (!CanAccess(path, R_OK)) {
    SetLastError(path + QStringLiteral(" does not have read permission!"));
    return FALSE;
  }
  // Missing write permission does not stop the load; it only sets the flag that IsReadOnly
  // returns.
  if (!CanAccess(path, W_OK)) m_ReadOnly = TRUE;
  return OnOpenDocument(path);
}

BOOL CAddressBook::OnNewDocument() {
  SetPathName(QString());
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CAddressBook::OnOpenDocument(const QString& path) {
  QFile file(path);
  // isFile is tested before the open, so directories and special files are refused without being
  // opened; opening a pipe, for example, could block.
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    SetLastError(QStringLiteral("cannot open %1 as a file").arg(path));
    return FALSE;
  }
  // Tested before readAll, so that an oversized file is not pulled into memory.
  if (static_cast<uint64_t>(file.size()) > compoundfile::kMaxContents) {
    SetLastError(QStringLiteral("%1 is too large for an address book").arg(path));
    return FALSE;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    SetLastError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return FALSE;
  }
  if (!bytes.isEmpty()) {  // an empty file is not read: the entries held stay
    // Dropped before parsing: if ReadEntries throws, the assignment never happens and m_Entries
    // stays null, the mark of a failed load.
    m_Entries.reset();
    try {
      m_Entries = ReadEntries(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const ArchiveError& e) {
      // Not marked modified, so that nothing is written over the damaged file.
      SetModifiedFlag(false);
      SetLastError(QStringLiteral("%1 is not a valid address book: %2").arg(path, QString::fromStdString(e.what())));
      return FALSE;
    }
    // Address lists are left out of the index, so an address keeps the name of the individual and
    // not of a list that contains it.
    for (const auto& ob : *m_Entries) {
      auto* person = static_cast<const CPerson*>(ob.get());
      if (person->GetKind() == CPerson::kIndividual) IndexEntry(*person);
    }
  }
  SetPathName(path);
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CAddressBook::Save(const QString& path) {
  if (path.isEmpty()) {
    SetLastError(QStringLiteral("no file name for the address book"));
    return FALSE;
  }
  return OnSaveDocument(path);
}

BOOL CAddressBook::OnSaveDocument(const QString& path) {
  if (!m_Entries) {  // a book that failed to load never replaces its file
    SetInvalidFile();
    return FALSE;
  }
  const std::string bytes = WriteEntries(*m_Entries);
  QString error;
  // The whole archive is already in memory, so the callback only has to write it out; a short
  // fwrite is reported as a failure, and the path and modified flag then stay as they were.
  bool ok = ReplaceFile(
      path,
      [&bytes](std::FILE* f, QString& err) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) return true;
        err = QStringLiteral("write failed");
        return false;
      },
      error);
  if (!ok) {
    SetLastError(QStringLiteral("Cannot save %1: %2").arg(path, error));
    return FALSE;
  }
  SetPathName(path);
  SetModifiedFlag(false);
  return TRUE;
}

std::unique_ptr<CObList> CAddressBook::ReadEntries(std::string_view bytes) {
  ArchiveReader ar(bytes);
  return ar.ReadList(kClassPerson);
}

std::string CAddressBook::WriteEntries(const CObList& entries) {
  ArchiveWriter ar;
  ar.WriteObject(&entries);
  return ar.Take();
}

CObList* CAddressBook::GetEntries() {
  if (!m_Entries) SetInvalidFile();
  return m_Entries.get();
}

void CAddressBook::IndexEntry(const CPerson& entry) {
  if (const CObList* addresses = entry.GetAddresses())
    for (const auto& ob : *addresses) AddToIndex(entry.GetName(), *static_cast<const CAddress*>(ob.get()));
}

// An address and type already in the index take the new name, so the entry indexed last wins.
void CAddressBook::AddToIndex(const QString& name, const CAddress& address) { m_Index[IndexKey(address)] = name; }

// The type is part of the key, so the same text can belong to different people under different
// types: "123" with type 1 gives "123:1".
QString CAddressBook::IndexKey(const CAddress& address) {
  return address.GetAddress() + u':' + QString::number(address.GetType());
}

QString CAddressBook::LookupName(const CAddress& address) const {
  // A missing key yields an empty string, so an unknown address is shown bare, while one indexed
  // under Ann becomes "Ann (123)".
  const QString name = m_Index.value(IndexKey(address));
  if (name.isEmpty()) return address.GetAddress();
  return name + QStringLiteral(" (") + address.GetAddress() + u')';
}

QString CAddressBook::LookupNameExcept(const CAddress& address, const QString& name) const {
  // When the address is indexed under the given name itself, the bare address is returned; when it
  // belongs to somebody else, LookupName adds that other name.
  if (m_Index.value(IndexKey(address)) == name) return address.GetAddress();
  return LookupName(address);
}

std::string CAddressBook::NameKey(const QString& name) { return ToCp1252(name.toUpper()); }

// FALSE has one meaning here: the entry is not an individual and its name is already taken.
BOOL CAddressBook::AddEntry(const CPerson* entry, BOOL update) {
  if (!entry) return TRUE;
  // The caller's entry is const, while the code below either moves the entry into the list or
  // strips it of its addresses, so it works on a copy.
  auto copy = std::make_unique<CPerson>(*entry);
  CObList* entries = GetEntries();
  if (!entries) return TRUE;
  const bool individual = copy->GetKind() == CPerson::kIndividual;
  if (entries->IsEmpty()) {
    if (individual) IndexEntry(*copy);
    entries->AddHead(std::move(copy));
  } else {
    const std::string n = NameKey(copy->GetName());
    // One pass over the ordered list finds the place: an equal name merges, the first greater name
    // gets the entry in front of it, and the end of the list appends. Adding BOB to ADAM and CARL
    // passes ADAM, which is smaller and not last, then inserts before CARL.
    for (auto it = entries->begin(); it != entries->end(); ++it) {
      auto* e = static_cast<CPerson*>(it->get());
      const std::string m = NameKey(e->GetName());
      if (n == m) {
        if (!individual) return FALSE;  // a list is never merged: nothing changes
        const CObList* mine = copy->GetAddresses();
        if (mine && !mine->IsEmpty()) {
          // Only the first new address is compared. If the existing entry has it with the same
          // type, ignoring case, nothing is merged; otherwise all the new addresses move over.
          const auto* first = static_cast<const CAddress*>(mine->begin()->get());
          bool known = false;
          if (const CObList* theirs = e->GetAddresses())
            for (const auto& ob : *theirs) {
              const auto* a = static_cast<const CAddress*>(ob.get());
              if (a->GetType() == first->GetType() &&
                  a->GetAddress().compare(first->GetAddress(), Qt::CaseInsensitive) == 0) {
                known = true;
                break;
              }
            }
          if (!known) {
            // Indexing has to come before the loop below, which empties the copy's address list.
            IndexEntry(*copy);
            CObList& target = e->Addresses();
            CObList& source = copy->Addresses();
            while (!source.IsEmpty()) target.AddTail(source.RemoveAt(source.begin()));
          }
        }
        break;
      }
      if (n < m) {
        // Indexing must precede the move, after which copy is null.
        if (individual) IndexEntry(*copy);
        entries->InsertBefore(it, std::move(copy));
        break;
      }
      if (std::next(it) == entries->end()) {
        if (individual) IndexEntry(*copy);
        entries->AddTail(std::move(copy));
        break;
      }
    }
  }
  SetModifiedFlag(true);
  if (update && m_Owner) m_Owner->UpdateAllViews(nullptr, 0);
  return TRUE;
}
