// GUID comparison, text form and the well-known interface IDs.
#include <cstring>

#include "zelcom.h"

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// These interface IDs share the tail C0 00 00 00 00 00 00 46 and differ only in Data1.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A bytewise compare works because the fields (4 + 2 + 2 + 8 bytes) leave no padding.
bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace {

int Hex(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", exactly.
bool ParseGuid(LPCOLESTR text, GUID& out) {
  if (!text) return false;
  // The shape drives the loop. A short text fails at its terminator, which is neither a hex digit
  // nor punctuation, so nothing behind it is read.
  static const char kShape[] = "{########-####-####-####-############}";
  uint8_t bytes[16] = {};
  int nibble = 0;
  for (int i = 0; kShape[i]; ++i) {
    OLECHAR c = text[i];
    if (kShape[i] == '#') {
      int d = Hex(c);
      if (d < 0) return false;
      // Each byte takes two digits, high half first: "C0" gives 0x0C, then 0x0C << 4 | 0 = 0xC0.
      bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | d);
      ++nibble;
    } else if (c != static_cast<OLECHAR>(kShape[i])) {
      return false;
    }
  }
  // The shape has 38 characters, so index 38 must be the terminator; trailing text is refused.
  if (text[38] != 0) return false;
  // The text writes the first three fields with the most significant byte first: 00 02 04 00
  // becomes 0x00020400. Data4 is plain bytes and is copied in order.
  out.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  out.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  out.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

}  // namespace

// Parsing goes into a local, so clsid keeps its old value when the text is malformed. A null text
// counts as malformed.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  GUID g;
  if (!ParseGuid(text, g)) return CO_E_CLASSSTRING;
  *clsid = g;
  return S_OK;
}

// Works like CLSIDFromString, but malformed text gives E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  GUID g;
  if (!ParseGuid(text, g)) return E_INVALIDARG;
  *iid = g;
  return S_OK;
}

// Needs room for 38 characters and the terminator, and returns that count, 39. With less room it
// returns 0 and leaves the buffer untouched.
INT StringFromGUID2(REFGUID guid, LPOLESTR buffer, INT cchMax) {
  if (!buffer || cchMax < 39) return 0;
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t bytes[16] = {
      static_cast<uint8_t>(guid.Data1 >> 24), static_cast<uint8_t>(guid.Data1 >> 16),
      static_cast<uint8_t>(guid.Data1 >> 8),  static_cast<uint8_t>(guid.Data1),
      static_cast<uint8_t>(guid.Data2 >> 8),  static_cast<uint8_t>(guid.Data2),
      static_cast<uint8_t>(guid.Data3 >> 8),  static_cast<uint8_t>(guid.Data3)};
  std::memcpy(bytes + 8, guid.Data4, 8);
  static const char kShape[] = "{########-####-####-####-############}";
  int nibble = 0;
  for (int i = 0; kShape[i]; ++i) {
    if (kShape[i] == '#') {
      uint8_t b = bytes[nibble / 2];
      // Even positions take the high half of the byte and odd ones the low half: 0x46 gives '4',
      // then '6'.
      buffer[i] = static_cast<OLECHAR>(kDigits[nibble % 2 ? b & 0xF : b >> 4]);
      ++nibble;
    } else {
      buffer[i] = static_cast<OLECHAR>(kShape[i]);
    }
  }
  buffer[38] = 0;
  return 39;
}
