/*
 * Holds the process-wide message box handler, with stderr taking the text while none is set, and
 * the path and view-update parts of the document base.
 */
#include "document.h"

#include <cstdio>

#include <QFileInfo>

namespace {
MessageBoxHandler& Handler() {
  // Created on first use, so static initialisers in other files can already set it.
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void ShowMessageBox(const QString& text, const QString& caption) {
  if (Handler()) {
    Handler()(text, caption);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
  }
}

void CDocument::SetPathName(const QString& path) {
  // An empty path stays empty and is not resolved against the current folder.
  m_PathName = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void CDocument::UpdateAllViews(void*, int64_t) {}
