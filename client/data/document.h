// Base of the client's documents: path name, modified mark, views update, and the message box they show.
#pragma once
#include <cstdint>

#include <QString>

#include "zeltypes.h"

// The program's name, the caption of its message boxes.
inline const QString kAppName = QStringLiteral("Tolvar 3.0");

// A message box with an OK button through the platform's hook; an empty caption is the program's name.
void ShowMessageBox(const QString& text, const QString& caption, DWORD type);

class CDocument {
 public:
  virtual ~CDocument() = default;

  const QString& GetPathName() const { return m_PathName; }
  // A non-empty path is made absolute against the current folder.
  void SetPathName(const QString& path);
  bool IsModified() const { return m_Modified; }
  void SetModifiedFlag(bool modified = true) { m_Modified = modified; }
  // Updates every view of the document; documents without views do nothing.
  virtual void UpdateAllViews(void* sender, int64_t hint);
  // The error of the last open or save that failed.
  const QString& GetLastError() const { return m_LastError; }

 protected:
  CDocument() = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;
  void SetLastError(const QString& error) { m_LastError = error; }

 private:
  QString m_PathName;
  bool m_Modified = false;
  QString m_LastError;
};
