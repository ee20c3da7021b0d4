// A record's text in eight bytes: up to seven Latin-1 characters inline, longer text in one heap block,
// Latin-1 when every character allows it and UTF-16 otherwise.
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>

#include <QString>

class CompactString {
 public:
  CompactString() = default;
  explicit CompactString(const QString& s) { Assign(s); }
  CompactString(const CompactString& other) { CopyFrom(other); }
  CompactString(CompactString&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  CompactString& operator=(const CompactString& other);
  CompactString& operator=(CompactString&& other) noexcept;
  CompactString& operator=(const QString& s) {
    Assign(s);
    return *this;
  }
  ~CompactString() { Free(); }

  bool IsEmpty() const { return bits_ == 0; }
  void Clear() {
    Free();
    bits_ = 0;
  }
  QString ToQString() const;

  // Each byte is one character (U+0000..U+00FF).
  void AssignLatin1(std::string_view chars);
  // Kept as Latin-1 when every unit is below U+0100.
  void AssignUtf16(std::u16string_view units);
  void Assign(const QString& s) {
    AssignUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
  }

  // The text as Latin-1 (true, `latin1` set; `inlineChars` holds inline text) or as UTF-16 (false, `utf16` set).
  bool View(std::string_view& latin1, std::u16string_view& utf16, char (&inlineChars)[8]) const;

 private:
  static constexpr uint32_t kWide = 0x80000000u;  // block flag: UTF-16 units follow the header
  bool IsInline() const { return (bits_ & 1) != 0; }
  char* Block() const { return reinterpret_cast<char*>(static_cast<uintptr_t>(bits_)); }
  uint32_t Header() const;
  // A block for `length` characters, taken as the text; throws std::length_error from 2^31 characters on.
  char* Allocate(size_t length, bool wide);
  void CopyFrom(const CompactString& other);
  void Free();

  // 0: empty. Odd: inline, byte 0 holds length * 2 + 1 and bytes 1..7 the characters. Even: a block of a
  // 32-bit header (length, kWide) followed by the characters.
  uint64_t bits_ = 0;
};
