// Base of the client's documents: path name, modified mark, views update, and the message box they show.
#pragma once
#include <cstdint>
#include <functional>

#include <QString>

// Shows a message box with an OK button: text and caption. Headless until the program installs its own.
using MessageBoxHandler = std::function<void(const QString& text, const QString& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
void ShowMessageBox(const QString& text, const QString& caption);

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
