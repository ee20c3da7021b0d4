// Base of the client's documents: path name, modified mark, views update, and the error of the last failure.
#pragma once
#include <cstdint>

#include <QString>


// The program's name, the caption of its message boxes.
inline const QString kAppName = QStringLiteral("Tolvar 3.0");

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
  // The error of the last operation that failed, and the caption its message box has (empty: the program's
  // name). The documents show nothing themselves.
  const QString& GetLastError() const { return m_LastError; }
  const QString& GetLastErrorCaption() const { return m_LastErrorCaption; }

 protected:
  CDocument() = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;
  void SetLastError(const QString& error, const QString& caption = QString()) {
    m_LastError = error;
    m_LastErrorCaption = caption;
  }

 private:
  QString m_PathName;
  bool m_Modified = false;
  QString m_LastError;
  QString m_LastErrorCaption;
};
