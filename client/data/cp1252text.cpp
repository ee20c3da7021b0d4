/*
 * Converts between Windows-1252 bytes and QString through UTF-16 text; both directions pass
 * explicit lengths rather than rely on a terminator.
 */
#include "data/cp1252text.h"

#include "cp1252.h"

QString FromCp1252(std::string_view bytes) {
  const std::u16string text = zel::Cp1252ToUtf16(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToCp1252(const QString& text) {
  return zel::Utf16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}
