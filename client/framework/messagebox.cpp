#include "framework/messagebox.h"

#include "cp1252.h"
#include "data/document.h"
#include "zelhooks.h"

namespace {
std::string ToCp1252(const QString& s) {
  return zel::Utf16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}
}  // namespace

int32_t AppMessageBox(const QString& text, DWORD type, const QString& caption) {
  return ::MessageBox(0, ToCp1252(text).c_str(), ToCp1252(caption.isEmpty() ? kAppName : caption).c_str(), type);
}
