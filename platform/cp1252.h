// Windows-1252 text conversion: the 8-bit encoding of the wire, the files and the engine boundary.
#pragma once
#include <string>
#include <string_view>

namespace zel {

// Every byte maps to one UTF-16 unit; the five unassigned bytes map to their C1 code points,
// so any byte string survives a round trip.
std::u16string Cp1252ToUtf16(std::string_view bytes);
// A character with no Windows-1252 byte becomes '?'.
std::string Utf16ToCp1252(std::u16string_view text);

std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace zel
