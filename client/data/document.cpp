#include "data/document.h"

#include <QFileInfo>

#include "cp1252.h"
#include "zelhooks.h"

namespace {
std::string ToCp1252(const QString& s) {
  return zel::Utf16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}
}  // namespace

void ShowMessageBox(const QString& text, const QString& caption, DWORD type) {
  ::MessageBox(0, ToCp1252(text).c_str(), ToCp1252(caption.isEmpty() ? kAppName : caption).c_str(), type);
}

void CDocument::SetPathName(const QString& path) {
  m_PathName = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void CDocument::UpdateAllViews(void*, int64_t) {}
