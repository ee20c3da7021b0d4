// The single-document template: File New and File Open replace the one store, its save coming first.
#pragma once
#include <QString>

#include "framework/commandtarget.h"

class StoreDocument;

class DocTemplate : public CommandTarget {
 public:
  explicit DocTemplate(StoreDocument& doc);

  // Saves the current store (as at every close), then starts a new one; errors are shown.
  bool OnFileNew();
  // Saves the current store, then opens path; a failed open keeps the store that was open.
  bool OpenDocumentFile(const QString& path);
  // The new store or the store to open at start: no command-line file gives the first recent file when it
  // exists (a new store when that fails, and the file is kept as it is); otherwise the command line's file.
  bool OpenStartupDocument(const QString& commandLineFile);

  bool OnCmdMsg(int id, bool* enabled) override;

 private:
  bool NewDocument();
  bool SaveCurrent();
  StoreDocument& m_Doc;
  bool m_HasDocument = false;
};
