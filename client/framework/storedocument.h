// The message store as the program's one document: its views, its own commands and the busy mark.
#pragma once
#include <vector>

#include "data/messagestore.h"
#include "framework/commandtarget.h"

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

 private:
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
