// The message store as the program's one document: its views, its own commands and the busy mark.
#pragma once
#include <vector>

#include "data/messagestore.h"
#include "framework/commandtarget.h"
#include "framework/recentfiles.h"

class CommandRouter;
class DocumentSeams;
class View;

class StoreDocument : public CTolvarDoc, public CommandTarget {
 public:
  StoreDocument(CommandRouter& router, DocumentSeams& seams);
  ~StoreDocument() override;

  void AddView(View* view);
  void RemoveView(View* view);
  // sender is the View that made the change, or null.
  void UpdateAllViews(void* sender, int64_t hint) override;
  void InitialUpdateAllViews();

  // 1 while an engine command runs: the commands that must wait are disabled and a close is refused.
  void SetBusy(BOOL busy);
  bool IsBusy() const;

  // New Page, Options, Address Book, Refresh and Save.
  bool OnCmdMsg(int id, bool* enabled) override;
  void OnNewPage();
  void OnOptions();
  void OnAddressBook();
  void OnFileSave();

  DocumentSeams& Seams() { return m_Seams; }

  // Every path the store is saved under becomes the first recent file, so the next start reopens it.
  BOOL DoSave(const QString& path) override;
  RecentFileList& RecentFiles() { return m_Recent; }
  // A file that could not be read stays as it is: the store is never saved over it.
  void KeepUnread(const QString& path) { m_Unread = path; }

 private:
  RecentFileList m_Recent;
  QString m_Unread;
  CommandRouter& m_Router;
  DocumentSeams& m_Seams;
  std::vector<View*> m_Views;
};

// Marks the store busy for the lifetime of the guard.
class BusyGuard {
 public:
  explicit BusyGuard(StoreDocument& doc) : m_Doc(doc) { m_Doc.SetBusy(TRUE); }
  ~BusyGuard() { m_Doc.SetBusy(FALSE); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  StoreDocument& m_Doc;
};
