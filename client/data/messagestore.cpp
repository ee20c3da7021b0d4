/*
 * Loads and saves the four message lists as one archive inside a compound file. Opening reads into
 * a separate StoreLists and moves the lists into the document once the whole read has succeeded;
 * saving streams them through an ArchiveWriter into the file's sink. SaveModified ties the saving
 * steps together: address book first, then a name for an unnamed store, then DoSave. Failed opens
 * and saves leave their text through SetLastError.
 */
#include "data/messagestore.h"

#include <stdexcept>

#include "data/address.h"
#include "data/archive.h"
#include "data/compoundfile.h"
#include "data/profile.h"

// The order is the file format, because ReadStoreContents takes the lists back by position. A null
// list is written as null and so keeps its place.
void WriteStoreContents(ArchiveWriter& ar, const CObList* outBox, const CObList* inBox, const CObList* sentItems,
                        const CObList* deletedItems) {
  ar.WriteObject(outBox);
  ar.WriteObject(inBox);
  ar.WriteObject(sentItems);
  ar.WriteObject(deletedItems);
  ar.WriteDword(0);  // embedded items
}

std::string WriteStoreContents(const CObList* outBox, const CObList* inBox, const CObList* sentItems,
                               const CObList* deletedItems) {
  ArchiveWriter ar;
  WriteStoreContents(ar, outBox, inBox, sentItems, deletedItems);
  return ar.Take();
}

StoreLists ReadStoreContents(ArchiveReader& ar) {
  StoreLists lists;
  lists.outBox = ar.ReadList(kClassOutMessage);
  lists.inBox = ar.ReadList(kClassInMessage);
  lists.sentItems = ar.ReadList(kClassOutMessage);
  // Both incoming and outgoing pages can be deleted, so both classes are allowed here.
  lists.deletedItems = ar.ReadList(kClassOutMessage | kClassInMessage);
  // An item's layout is the container library's own: reading around it would lose the items at the next save.
  const size_t countAt = ar.Position();
  if (ar.ReadDword() != 0)
    throw ArchiveError(ArchiveError::badClass,
                       "the file holds embedded objects this program cannot read, at offset " + std::to_string(countAt));
  return lists;
}

StoreLists ReadStoreContents(std::string_view bytes) {
  ArchiveReader ar(bytes);
  return ReadStoreContents(ar);
}

StoreLists ReadStoreFile(const QString& path) {
  QString error;
  auto contents = compoundfile::OpenContents(path, error);
  if (!contents) throw std::runtime_error(error.toStdString());
  ArchiveReader ar(*contents);  // in pieces: the whole stream never sits beside the lists read from it
  return ReadStoreContents(ar);
}

// Keeps a display name from being split into folders: "Ann/Bob" gives "Ann_Bob". The range 0x80 to
// 0x9F is the second block of control characters in Unicode.
QString SafeFileNamePart(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
        (c.unicode() >= 0x80 && c.unicode() < 0xA0))
      c = u'_';
  return out;
}

// A function-local static is constructed on first use under the language's own guard, so the first
// callers may come from different threads.
std::recursive_mutex& CTolvarDoc::OutBoxLock() {
  static std::recursive_mutex m;
  return m;
}
std::recursive_mutex& CTolvarDoc::InBoxLock() {
  static std::recursive_mutex m;
  return m;
}
std::recursive_mutex& CTolvarDoc::SentItemsLock() {
  static std::recursive_mutex m;
  return m;
}
std::recursive_mutex& CTolvarDoc::DeletedItemsLock() {
  static std::recursive_mutex m;
  return m;
}

CTolvarDoc::CTolvarDoc() = default;

CTolvarDoc::~CTolvarDoc() { FreeLists(); }

std::unique_ptr<CAddressBook> CTolvarDoc::CreateAddressBook() { return std::make_unique<CAddressBook>(); }

BOOL CTolvarDoc::OpenAddressBook() {
  if (!m_AddressBook) {
    m_AddressBook = CreateAddressBook();
    if (!m_AddressBook) return FALSE;
    if (!m_AddressBook->Open(kSectionAddressBook, kEntryFileName)) return FALSE;
    m_AddressBook->SetOwner(this);
  }
  return TRUE;
}

void CTolvarDoc::FreeLists() {
  m_OutBox.reset();
  m_InBox.reset();
  m_SentItems.reset();
  m_DeletedItems.reset();
}

// Fills just the empty slots, so lists already loaded stay and a second call changes nothing.
void CTolvarDoc::CreateLists() {
  for (auto* list : {&m_OutBox, &m_InBox, &m_SentItems, &m_DeletedItems})
    if (!*list) *list = std::make_unique<CObList>();
}

// Needs the address book opened earlier to turn the PIN into a name; without one the address text
// is used. If the lookup gives "Ann", the path becomes "Ann Messages" in the current folder, and
// SaveModified adds the extension.
void CTolvarDoc::NameDocument() {
  if (!GetPathName().isEmpty()) return;
  const QString pin = AppProfile().GetString(kSectionSubscriber, kEntryPin, QStringLiteral("Tolvar"));
  if (pin.isEmpty()) return;
  const CAddress address(1, pin);
  const QString name = m_AddressBook ? m_AddressBook->LookupName(address) : address.GetAddress();
  SetPathName(SafeFileNamePart(name) + QStringLiteral(" Messages"));
}

BOOL CTolvarDoc::OnNewDocument() {
  if (!OpenAddressBook()) return FALSE;
  FreeLists();
  CreateLists();
  SetPathName(QString());
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CTolvarDoc::OnOpenDocument(const QString& path) {
  // The result is ignored, so the messages open even when the address book does not.
  OpenAddressBook();
  StoreLists lists;
  try {
    lists = ReadStoreFile(path);
  } catch (const std::exception& e) {
    SetLastError(QStringLiteral("Cannot open %1: %2").arg(path, QString::fromStdString(e.what())));
    return FALSE;
  }
  FreeLists();
  m_OutBox = std::move(lists.outBox);
  m_InBox = std::move(lists.inBox);
  m_SentItems = std::move(lists.sentItems);
  m_DeletedItems = std::move(lists.deletedItems);
  CreateLists();  // a list stored as null reads as empty, so nothing added to it is lost
  SetPathName(path);
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CTolvarDoc::OnSaveDocument(const QString& path) {
  QString error;
  const auto write = [this](ArchiveSink& sink) {
    ArchiveWriter ar(sink);  // in pieces: the whole archive never sits beside the lists
    WriteStoreContents(ar, m_OutBox.get(), m_InBox.get(), m_SentItems.get(), m_DeletedItems.get());
    // The writer ends with this call, so bytes it may still hold must go to the sink now.
    ar.Flush();
  };
  if (!compoundfile::WriteContents(path, write, error)) {
    SetLastError(QStringLiteral("Cannot save %1: %2").arg(path, error));
    return FALSE;
  }
  return TRUE;
}

BOOL CTolvarDoc::DoSave(const QString& path) {
  if (!OnSaveDocument(path)) return FALSE;
  SetPathName(path);
  SetModifiedFlag(false);
  return TRUE;
}

// The store is written on every call, whether or not it is marked as modified, and a failed
// address book save does not stop it.
BOOL CTolvarDoc::SaveModified() {
  m_BookSaveFailed = false;
  QString bookError;
  if (m_AddressBook && m_AddressBook->IsModified() &&
      !m_AddressBook->Save(
          AppProfile().GetString(kSectionAddressBook, kEntryFileName, QStringLiteral("Address Book")))) {
    m_BookSaveFailed = true;
    bookError = m_AddressBook->GetLastError();
  }
  NameDocument();
  QString path = GetPathName();
  // The test is case-sensitive: "Ann Messages" and "Old.PAG" get ".pag" added, "Old.pag" stays.
  if (!path.endsWith(QStringLiteral("pag"), Qt::CaseSensitive)) path += QStringLiteral(".pag");
  if (!DoSave(path)) return FALSE;
  // Reached once the store is saved, so the book's error cannot overwrite one from the store.
  if (m_BookSaveFailed) {
    SetLastError(bookError);
    return FALSE;
  }
  return TRUE;
}
