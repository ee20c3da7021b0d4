/*
 * Default document behaviour: an empty path stays empty, which marks an unnamed document.
 */
#include "data/document.h"

#include <QFileInfo>

void CDocument::SetPathName(const QString& path) {
  m_PathName = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void CDocument::UpdateAllViews(void*, int64_t) {}
