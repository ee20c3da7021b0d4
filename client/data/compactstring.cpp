/*
 * Packs text into one 64-bit value that is zero, inline characters or the address of a pool block,
 * the lowest bit marking the inline form. Both assignment routines clear the old value, then pick
 * the smallest form that fits; Allocate points bits_ at a new block, and Free recomputes that
 * block's size from its header. View undoes the encoding and ToQString builds on it.
 */
#include "data/compactstring.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "data/recordpool.h"

namespace {

constexpr size_t kInlineMax = 7;
constexpr size_t kHeaderBytes = sizeof(uint32_t);

}  // namespace

CompactString& CompactString::operator=(const CompactString& other) {
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

CompactString& CompactString::operator=(CompactString&& other) noexcept {
  if (this != &other) {
    Free();
    bits_ = std::exchange(other.bits_, 0);
  }
  return *this;
}

uint32_t CompactString::Header() const {
  uint32_t h;
  std::memcpy(&h, Block(), sizeof h);
  return h;
}

// Overwrites bits_ without freeing, so the caller must have cleared any earlier block. Bit 31 of
// the header is the wide flag, which is why the length must stay below it.
char* CompactString::Allocate(size_t length, bool wide) {
  if (length >= kWide) throw std::length_error("text too long");
  const uint32_t header = static_cast<uint32_t>(length) | (wide ? kWide : 0);
  const size_t bytes = wide ? 2 * length : length;
  char* block = static_cast<char*>(recordpool::Allocate(kHeaderBytes + bytes));
  std::memcpy(block, &header, sizeof header);
  bits_ = reinterpret_cast<uintptr_t>(block);
  return block + kHeaderBytes;
}

void CompactString::Free() {
  if (!bits_ || IsInline()) return;
  const uint32_t header = Header();
  const size_t length = header & ~kWide;
  // Must match the size Allocate asked for: 10 wide characters give 4 + 20 = 24 bytes.
  recordpool::Free(Block(), kHeaderBytes + ((header & kWide) ? 2 * length : length));
}

void CompactString::CopyFrom(const CompactString& other) {
  if (!other.bits_ || other.IsInline()) {
    bits_ = other.bits_;
    return;
  }
  const uint32_t header = other.Header();
  const bool wide = (header & kWide) != 0;
  const size_t length = header & ~kWide;
  std::memcpy(Allocate(length, wide), other.Block() + kHeaderBytes, wide ? 2 * length : length);
}

// `chars` must not point into this string's own block, which Clear gives back before they are
// copied.
void CompactString::AssignLatin1(std::string_view chars) {
  Clear();
  if (chars.empty()) return;
  if (chars.size() <= kInlineMax) {
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, chars.data(), chars.size());
      // "Hi" loads as 0x6948, shifts to 0x694800 and with the length byte 5 becomes 0x694805.
      bits <<= 8;
    } else {
      for (size_t i = 0; i < chars.size(); ++i) bits |= uint64_t{static_cast<unsigned char>(chars[i])} << (8 * (i + 1));
    }
    bits_ = bits | (chars.size() << 1) | 1;
    return;
  }
  std::memcpy(Allocate(chars.size(), false), chars.data(), chars.size());
}

void CompactString::AssignUtf16(std::u16string_view units) {
  bool latin1 = true;
  for (char16_t u : units) latin1 = latin1 && u < 0x100;
  if (latin1) {
    char buf[kInlineMax];
    if (units.size() <= kInlineMax) {
      for (size_t i = 0; i < units.size(); ++i) buf[i] = static_cast<char>(units[i]);
      AssignLatin1(std::string_view(buf, units.size()));
      return;
    }
    Clear();
    char* out = Allocate(units.size(), false);
    for (char16_t u : units) *out++ = static_cast<char>(u);
    return;
  }
  // One character from U+0100 up makes the whole text wide, and wide text goes to a block at any
  // length: a single U+20AC takes 4 + 2 bytes.
  Clear();
  std::memcpy(Allocate(units.size(), true), units.data(), units.size() * 2);
}

// A view of inline text lasts as long as the caller's `inlineChars`; a view of a block lasts until
// this string changes or is destroyed.
bool CompactString::View(std::string_view& latin1, std::u16string_view& utf16, char (&inlineChars)[8]) const {
  if (!bits_) {
    latin1 = {};
    return true;
  }
  if (IsInline()) {
    const size_t n = (bits_ & 0xFF) >> 1;
    for (size_t i = 0; i < n; ++i) inlineChars[i] = static_cast<char>(bits_ >> (8 * (i + 1)));
    latin1 = std::string_view(inlineChars, n);
    return true;
  }
  const uint32_t header = Header();
  const size_t n = header & ~kWide;
  if (header & kWide) {
    utf16 = std::u16string_view(reinterpret_cast<const char16_t*>(Block() + kHeaderBytes), n);
    return false;
  }
  latin1 = std::string_view(Block() + kHeaderBytes, n);
  return true;
}

QString CompactString::ToQString() const {
  std::string_view latin1;
  std::u16string_view utf16;
  char chars[8];
  if (View(latin1, utf16, chars)) return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
  return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()));
}
