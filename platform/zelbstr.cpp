// BSTR: a 4-byte byte count, the UTF-16 text and a NUL, handed out as a pointer to the text.
#include <cstdlib>
#include <cstring>

#include "zelcom.h"

namespace {

constexpr UINT kMaxChars = 0x3FFFFFF0u;

uint32_t* Header(BSTR s) { return reinterpret_cast<uint32_t*>(s) - 1; }

// The stored count leaves out the two-byte NUL: four bytes of text take a block of 4 + 4 + 2 = 10.
// Null bytes give zero-filled text.
BSTR AllocBytes(const void* bytes, UINT byteLength) {
  if (byteLength > kMaxChars * 2) return nullptr;
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + byteLength + sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[0] = byteLength;
  auto* text = reinterpret_cast<char*>(block + 1);
  if (bytes)
    std::memcpy(text, bytes, byteLength);
  else
    std::memset(text, 0, byteLength);
  std::memset(text + byteLength, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(text);
}

UINT Length(const OLECHAR* text) {
  UINT n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, Length(text));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Tested before the product is narrowed to UINT, where 0x80000001 characters would shrink to 2
  // bytes.
  if (length > kMaxChars) return nullptr;
  return AllocBytes(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  // Copying before freeing lets text point into the old string, and a failed allocation leaves
  // *target as it was. A null text sets *target to null and succeeds.
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

// Taken from the header, so embedded NULs count; an odd byte count rounds down.
UINT SysStringLen(BSTR text) { return text ? *Header(text) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR text) { return text ? *Header(text) : 0; }
