/*
 * Converts text, dates and PINs between the engine's 8-bit, seconds-based side and its automation
 * side. AnsiToWide and WideToAnsi each reuse one static buffer, so AnsiText and MakeBstr copy the
 * result out at once. Both date functions pass through the packed DOS date and time, which sets
 * their range and 2-second steps.
 */
#include "convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cp1252.h"
#include "errorstore.h"

namespace {

std::u16string_view View(const OLECHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

OLECHAR* AnsiToWideBuf(const char* text, OLECHAR* buf, int32_t bufLen) {
  if (!buf || bufLen <= 0) return buf;
  std::u16string wide = text ? zel::Cp1252ToUtf16(text) : std::u16string();
  // One place is kept for the terminator: "Hello" into a buffer of 5 gives "Hell" and a zero.
  size_t n = std::min(wide.size(), static_cast<size_t>(bufLen - 1));
  std::copy_n(wide.data(), n, buf);
  buf[n] = 0;
  return buf;
}

const OLECHAR* AnsiToWide(const char* text) {
  if (!text) return nullptr;
  static std::u16string buffer;
  buffer = zel::Cp1252ToUtf16(text);
  return buffer.c_str();
}

char* WideToAnsiBuf(const OLECHAR* text, char* buf, int32_t bufLen) {
  if (!buf || bufLen <= 0) return buf;
  std::string ansi = zel::Utf16ToCp1252(View(text));
  size_t n = std::min(ansi.size(), static_cast<size_t>(bufLen - 1));
  std::memcpy(buf, ansi.data(), n);
  buf[n] = 0;
  return buf;
}

const char* WideToAnsi(const OLECHAR* text) {
  if (!text) return nullptr;
  static std::string buffer;
  buffer = zel::Utf16ToCp1252(text);
  return buffer.c_str();
}

bool HasText(BSTR s) { return s && SysStringLen(s) > 0; }

std::string AnsiText(const OLECHAR* text) {
  const char* a = WideToAnsi(text);
  return a ? std::string(a) : std::string();
}

HRESULT MakeBstr(const char* text, zel::Bstr& out) {
  // Clearing out first means that null text and a failed allocation both leave it null.
  out = zel::Bstr();
  if (!text) return S_OK;
  *out.out() = SysAllocString(AnsiToWide(text));
  return out.get() ? S_OK : Recorded(E_OUTOFMEMORY);
}

HRESULT TimeToDate(const int64_t* seconds, DATE* date) {
  if (!seconds || !date) return Recorded(E_INVALIDARG);
  tzset();
  time_t t = *seconds < 1 ? time(nullptr) : static_cast<time_t>(*seconds);
  struct tm local {};
  // The DOS year field has seven bits counted from 1980, so only 1980 to 2107 fit.
  if (!localtime_r(&t, &local) || local.tm_year < 80 || local.tm_year > 80 + 127) return Recorded(E_INVALIDARG);
  // For 15 March 2000, 13:45:31, the date is 20 << 9 | 3 << 5 | 15 = 10351 and the time 13 << 11 |
  // 45 << 5 | 15 = 28079; the halved seconds read back as 30.
  auto dosDate = static_cast<USHORT>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  auto dosTime = static_cast<USHORT>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  if (!DosDateTimeToVariantTime(dosDate, dosTime, date)) return Recorded(E_INVALIDARG);
  return S_OK;
}

HRESULT DateToTime(int64_t* seconds, DATE date) {
  if (!seconds || date == 0.0) return Recorded(E_INVALIDARG);
  USHORT dosDate = 0;
  USHORT dosTime = 0;
  if (!VariantTimeToDosDateTime(date, &dosDate, &dosTime)) return Recorded(E_INVALIDARG);
  tzset();
  struct tm local {};
  local.tm_year = (dosDate >> 9) + 80;
  local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  local.tm_mday = dosDate & 0x1F;
  local.tm_hour = dosTime >> 11;
  local.tm_min = (dosTime >> 5) & 0x3F;
  local.tm_sec = (dosTime & 0x1F) * 2;
  // -1 lets mktime work out whether daylight saving time applies; a fixed 0 would shift summer
  // times by an hour.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  *seconds = t > 0 ? static_cast<int64_t>(t) : static_cast<int64_t>(time(nullptr));
  return S_OK;
}

HRESULT ValidatePin(LONG type, const OLECHAR* pin) {
  switch (type) {
    case 1:
    case 2:
      // An empty or null PIN has no characters to test and passes.
      for (OLECHAR c : View(pin)) {
        if (c < u'0' || c > u'9') {
          // The PIN is cut so that the whole text fits 1,024 bytes.
          static constexpr int kRoom = 1024 - static_cast<int>(sizeof("Invalid pin ."));
          std::string ansi = zel::Utf16ToCp1252(View(pin));
          char text[1024];
          // sizeof counts 13 fixed characters and the terminator, so kRoom is 1010 and the longest
          // text fills the 1,024 bytes exactly.
          std::snprintf(text, sizeof text, "Invalid pin %.*s.", kRoom, ansi.c_str());
          RecordError(E_FAIL, zel::Cp1252ToUtf16(text).c_str());
          return E_FAIL;
        }
      }
      return S_OK;
    case 3:
      return S_OK;
    default:
      return Refuse(E_INVALIDARG, u"Unknown address type.");
  }
}
