// The message store: the four message lists, their locks, the address book it owns, and its ".pag" file.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <QString>

#include "data/addressbook.h"
#include "data/archive.h"
#include "data/cobject.h"
#include "data/document.h"
#include "zeltypes.h"

// The four lists as the store's "Contents" archive holds them; any may be null.
struct StoreLists {
  std::unique_ptr<CObList> outBox;
  std::unique_ptr<CObList> inBox;
  std::unique_ptr<CObList> sentItems;
  std::unique_ptr<CObList> deletedItems;
};

class ArchiveWriter;

// The "Contents" archive: the four lists, then the count of embedded items (always 0 here).
void WriteStoreContents(ArchiveWriter& ar, const CObList* outBox, const CObList* inBox, const CObList* sentItems,
                        const CObList* deletedItems);
std::string WriteStoreContents(const CObList* outBox, const CObList* inBox, const CObList* sentItems,
                               const CObList* deletedItems);
// Throws ArchiveError for a damaged archive or one that holds embedded items.
StoreLists ReadStoreContents(std::string_view bytes);
StoreLists ReadStoreContents(ArchiveReader& ar);
// Reads a ".pag" file; throws ArchiveError, or std::runtime_error when the compound file cannot be read.
StoreLists ReadStoreFile(const QString& path);

class CTolvarDoc : public CDocument {
 public:
  CTolvarDoc();
  ~CTolvarDoc() override;

  // Each list, newest first; null only between FreeLists and CreateLists or after a file that stored null.
  virtual CObList* GetOutBox() { return m_OutBox.get(); }
  virtual CObList* GetInBox() { return m_InBox.get(); }
  virtual CObList* GetSentItems() { return m_SentItems.get(); }
  virtual CObList* GetDeletedItems() { return m_DeletedItems.get(); }

  // One re-entrant lock per list, shared by the process. Take Deleted Items before any other list's, and
  // the OutBox before Sent Items.
  static void LockOutBox() { OutBoxLock().lock(); }
  static void UnlockOutBox() { OutBoxLock().unlock(); }
  static void LockInBox() { InBoxLock().lock(); }
  static void UnlockInBox() { InBoxLock().unlock(); }
  static void LockSentItems() { SentItemsLock().lock(); }
  static void UnlockSentItems() { SentItemsLock().unlock(); }
  static void LockDeletedItems() { DeletedItemsLock().lock(); }
  static void UnlockDeletedItems() { DeletedItemsLock().unlock(); }
  static std::recursive_mutex& OutBoxLock();
  static std::recursive_mutex& InBoxLock();
  static std::recursive_mutex& SentItemsLock();
  static std::recursive_mutex& DeletedItemsLock();

  CAddressBook* GetAddressBook() const { return m_AddressBook.get(); }
  // Creates and opens the address book on first need, from the profile entry "Address Book"/"FileName".
  BOOL OpenAddressBook();
  void FreeLists();
  void CreateLists();
  // Gives an unnamed store its name: the subscriber PIN's display name and " Messages".
  void NameDocument();

  BOOL OnNewDocument();
  // Reads the file into new lists; the store and its path change only when the whole file was read. A list
  // the file stored as null becomes an empty one.
  BOOL OnOpenDocument(const QString& path);
  BOOL OnSaveDocument(const QString& path);
  // Saves under the path and takes it as the store's path.
  virtual BOOL DoSave(const QString& path);
  // Saves the changed address book, then the store, without asking; FALSE when either save failed, with
  // the error in GetLastError() (the store's when both failed).
  BOOL SaveModified();
  // After a failed SaveModified: TRUE when the address book's save failed (the store's may have too).
  bool BookSaveFailed() const { return m_BookSaveFailed; }
  BOOL CanCloseFrame() { return SaveModified(); }

  // The automation property "Progress".
  QString GetProgress() const { return m_Progress; }
  void SetProgress(const QString& text) { m_Progress = text; }

 protected:
  // The address book this store opens; tests supply their own.
  virtual std::unique_ptr<CAddressBook> CreateAddressBook();

 private:
  std::unique_ptr<CAddressBook> m_AddressBook;
  std::unique_ptr<CObList> m_OutBox;
  std::unique_ptr<CObList> m_InBox;
  std::unique_ptr<CObList> m_SentItems;
  std::unique_ptr<CObList> m_DeletedItems;
  QString m_Progress;
  bool m_BookSaveFailed = false;
};

// The file-name part built from a display name: path separators and control characters become '_'.
QString SafeFileNamePart(const QString& name);
