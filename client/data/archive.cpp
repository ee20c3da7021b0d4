/*
 * Writes and reads a tagged stream of objects in which a class is named in full once and by number
 * afterwards. Writer and reader number classes and objects in one common sequence and must count
 * in step, or later tags would point at the wrong entry. The writer gathers bytes in out_ and
 * passes them to a sink, if it has one, in large pieces; the reader takes them from data_, a view
 * that Fill moves along the source. Malformed input ends in an ArchiveError that carries the
 * offset.
 */
#include "data/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cp1252.h"
#include "data/cp1252text.h"
#include "data/profile.h"

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
constexpr size_t kMaxClassName = 64;
constexpr size_t kSinkPiece = size_t{64} << 10;  // bytes gathered before they go to a sink

std::string Describe(const char* what, size_t pos) {
  return std::string(what) + " at offset " + std::to_string(pos);
}

bool IsAscii(std::string_view bytes) {
  uint64_t high = 0;  // the top bit of every byte, eight at a time
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    // memcpy reads eight bytes from any alignment, which a cast pointer could not do portably.
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  // The last bytes, up to seven, fall into the lowest byte of high, which the mask also covers.
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080u) == 0;
}

}  // namespace

// Short lengths take one byte and longer ones an escape: 300 becomes 0xFF and the word 300, while
// 70000 becomes 0xFF, the word 0xFFFF and the dword 70000. The word 0xFFFE is avoided because
// ReadStringBytes takes it for the mark of a wide string, so a length of exactly 0xFFFE goes out
// as a dword.
void ArchiveWriter::WriteLength(size_t n) {
  if (n < 0xFF) {
    WriteByte(static_cast<BYTE>(n));
  } else {
    WriteByte(0xFF);
    if (n < 0xFFFE) {
      WriteWord(static_cast<WORD>(n));
    } else {
      WriteWord(0xFFFF);
      WriteDword(static_cast<DWORD>(n));
    }
  }
}

void ArchiveWriter::WriteText(std::u16string_view units) {
  bool ascii = true;
  for (char16_t c : units) ascii = ascii && c < 0x80;
  if (!ascii) {
    const std::string bytes = zel::Utf16ToCp1252(units);  // may be shorter: a surrogate pair is one '?'
    WriteLength(bytes.size());
    out_ += bytes;
    return;
  }
  // In ASCII text one unit is one byte, so the length is known up front and the characters are
  // narrowed straight into the buffer.
  WriteLength(units.size());
  const size_t at = out_.size();
  out_.resize(at + units.size());
  char* p = out_.data() + at;
  for (char16_t c : units) *p++ = static_cast<char>(c);
}

void ArchiveWriter::WriteString(const QString& s) {
  WriteText(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}

void ArchiveWriter::WriteString(const CompactString& s) {
  std::string_view latin1;
  std::u16string_view utf16;
  char chars[8];
  if (!s.View(latin1, utf16, chars)) return WriteText(utf16);
  // Bytes 0x80 to 0x9F mean different characters in Latin-1 and Windows-1252, so only pure ASCII
  // may be copied as it is.
  if (!IsAscii(latin1)) {  // through the code page, as any other text
    std::u16string units(latin1.size(), u'\0');
    std::transform(latin1.begin(), latin1.end(), units.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    return WriteText(units);
  }
  WriteLength(latin1.size());
  out_ += latin1;
}

void ArchiveWriter::WriteCount(size_t n) {
  if (n < 0xFFFF) {
    WriteWord(static_cast<WORD>(n));
  } else {
    WriteWord(0xFFFF);
    WriteDword(static_cast<DWORD>(n));
  }
}

// Index 5 becomes 0x8005. Index 0x7FFF cannot use the short form, because with the class bit it
// would be 0xFFFF, the tag of a new class; from there on a dword with its top bit set follows the
// escape.
void ArchiveWriter::WriteClassTag(DWORD index) {
  if (index < kBigObjectTag) {
    WriteWord(static_cast<WORD>(kClassTag | index));
  } else {
    WriteWord(kBigObjectTag);
    WriteDword(kBigClassTag | index);
  }
}

void ArchiveWriter::Flush() {
  if (sink_ && !out_.empty()) sink_->Write(out_);
  out_.clear();
}

void ArchiveWriter::WriteObject(const CObject* ob) {
  // The size is checked only when an object starts, so a piece can exceed 64 KiB by whatever was
  // written since the last check.
  if (sink_ && out_.size() >= kSinkPiece) Flush();
  if (!ob) {
    WriteWord(kNullTag);
    return;
  }
  const ClassInfo& cls = ob->GetRuntimeClass();
  // The class's single bit picks its slot, so bit 0x4 uses slot 2. Zero there means that the class
  // has not been written yet.
  DWORD& index = classIndex_[std::countr_zero(static_cast<uint32_t>(cls.bit))];
  if (index) {
    WriteClassTag(index);
  } else {
    WriteWord(kNewClassTag);
    WriteWord(cls.schema);
    std::string_view name(cls.name);
    WriteWord(static_cast<WORD>(name.size()));
    out_ += name;
    // Storing the number before Serialize lets nested objects of the same class use the short tag.
    // If mapCount_ is 1, the class becomes 1 and this object 2; the next object of that class
    // writes 0x8001 and becomes 3.
    index = mapCount_++;
  }
  ++mapCount_;  // the object is numbered before its own data
  ob->Serialize(*this);
}

ArchiveReader::ArchiveReader(ArchiveSource& source, size_t window)
    : size_(source.Size()), source_(&source), windowSize_(window ? window : 1) {}

// Makes at least n unread bytes available in one stretch. It overwrites or replaces the window, so
// views handed out earlier, such as those from ReadStringBytes, must be used up before the next
// read.
void ArchiveReader::Fill(size_t n) {
  if (Remaining() < n) throw ArchiveError(ArchiveError::endOfFile, Describe("unexpected end of data", Position()));
  // Only a source can hold more than data_ does: the unread bytes move to the front, the source fills the rest.
  const size_t keep = data_.size() - pos_;
  const size_t want = std::max(n, windowSize_);
  // The unread bytes are copied into the wider buffer before window_ is replaced, because data_
  // still points into the old one.
  if (window_.size() < want) {
    std::string wider(want, '\0');
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.end(), wider.begin());
    window_ = std::move(wider);
  } else {
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.end(), window_.begin());
  }
  // For a source of 100 bytes and a window of 16 with 12 consumed, keep is 4 and base_ moves from
  // 0 to 12. That leaves 84 bytes in the source, 12 of them are read, and data_ then covers
  // offsets 12 to 27.
  base_ += data_.size() - keep;
  const size_t unread = size_ - base_ - keep;  // not yet taken from the source
  const size_t add = std::min(want - keep, unread);
  source_->Read(window_.data() + keep, add);
  data_ = std::string_view(window_.data(), keep + add);
  pos_ = 0;
}

std::string_view ArchiveReader::ReadStringBytes() {
  if (pos_ < data_.size()) {  // the common case: a one-byte length and the text at hand
    const size_t n = static_cast<unsigned char>(data_[pos_]);
    // The comparison is strict because the length byte is itself among the bytes left: with 5
    // left, the text can have at most 4.
    if (n < 0xFF && n < data_.size() - pos_) {
      const std::string_view bytes = data_.substr(pos_ + 1, n);
      pos_ += 1 + n;
      return bytes;
    }
  }
  const size_t start = Position();
  size_t n = ReadByte();
  if (n == 0xFF) {
    n = ReadWord();
    if (n == 0xFFFE) throw ArchiveError(ArchiveError::badLength, Describe("wide string in an 8-bit archive", start));
    if (n == 0xFFFF) n = ReadDword();
  }
  // Checked against the whole input before Need, so a corrupt length is refused before the window
  // could grow to hold it.
  if (n > Remaining()) throw ArchiveError(ArchiveError::badLength, Describe("string longer than the data", start));
  Need(n);
  const std::string_view bytes = data_.substr(pos_, n);
  pos_ += n;
  return bytes;
}

QString ArchiveReader::ReadString() {
  const std::string_view bytes = ReadStringBytes();
  if (IsAscii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return FromCp1252(bytes);
}

void ArchiveReader::ReadString(CompactString& out) {
  const std::string_view bytes = ReadStringBytes();
  if (IsAscii(bytes)) return out.AssignLatin1(bytes);  // the same characters
  out.AssignUtf16(zel::Cp1252ToUtf16(bytes));
}

size_t ArchiveReader::ReadCount(size_t minBytes) {
  const size_t start = Position();
  size_t n = ReadWord();
  if (n == 0xFFFF) n = ReadDword();
  // minBytes is the least an element can occupy: with 10 bytes left and a minimum of 4, a count of
  // 3 is refused because 10 / 4 is 2. Dividing avoids the overflow a product could have, and a
  // minimum of 0 turns the test off.
  if (minBytes && n > Remaining() / minBytes)
    throw ArchiveError(ArchiveError::badLength, Describe("count larger than the data", start));
  return n;
}

const ClassInfo* ArchiveReader::ReadClass(ClassSet allowed) {
  const size_t start = Position();
  WORD tag = ReadWord();
  if (tag == kNullTag) return nullptr;
  const ClassInfo* cls = nullptr;
  if (tag == kNewClassTag) {
    WORD schema = ReadWord();
    size_t len = ReadWord();
    if (len >= kMaxClassName) throw ArchiveError(ArchiveError::badClass, Describe("class name too long", start));
    Need(len);
    std::string_view name = data_.substr(pos_, len);
    pos_ += len;
    cls = FindClass(name);
    if (!cls)
      throw ArchiveError(ArchiveError::badClass, Describe(("unknown class \"" + std::string(name) + "\"").c_str(), start));
    if (cls->schema != schema)
      throw ArchiveError(ArchiveError::badSchema,
                         Describe(("class " + std::string(name) + " with schema " + std::to_string(schema)).c_str(), start));
    // loadCount_ only grows, so the pairs stay sorted by number, as the binary search in
    // FindLoadedClass requires.
    loadClasses_.emplace_back(loadCount_++, cls);
  } else {
    DWORD index;
    bool isClass;
    if (tag == kBigObjectTag) {
      DWORD big = ReadDword();
      isClass = (big & kBigClassTag) != 0;
      index = big & ~kBigClassTag;
    } else {
      isClass = (tag & kClassTag) != 0;
      index = tag & ~kClassTag;
    }
    if (index == 0 || index >= loadCount_)
      throw ArchiveError(ArchiveError::badIndex, Describe("reference to an unknown entry", start));
    // Objects are handed out as unique_ptr with a single owner, so a reference back to an earlier
    // object cannot be honoured.
    if (!isClass) throw ArchiveError(ArchiveError::badIndex, Describe("object stored twice", start));
    cls = FindLoadedClass(index);
    if (!cls) throw ArchiveError(ArchiveError::badIndex, Describe("class tag names an object", start));
  }
  if (!(cls->bit & allowed))
    throw ArchiveError(ArchiveError::badClass,
                       Describe(("object of class " + std::string(cls->name) + " in the wrong place").c_str(), Position()));
  // Counted before the object's data is read, as in WriteObject, so that nested objects get the
  // same numbers on both sides.
  ++loadCount_;  // the object's own entry
  return cls;
}

const ClassInfo* ArchiveReader::FindLoadedClass(size_t index) const {
  if (loadClasses_.size() <= 8) {  // the usual archive names each of its few classes once
    for (const auto& [at, cls] : loadClasses_)
      if (at == index) return cls;
    return nullptr;
  }
  auto it = std::lower_bound(loadClasses_.begin(), loadClasses_.end(), index,
                             [](const auto& entry, size_t i) { return entry.first < i; });
  return it != loadClasses_.end() && it->first == index ? it->second : nullptr;
}

std::unique_ptr<CObject> ArchiveReader::ReadObject(ClassSet allowed, ClassSet elements) {
  const ClassInfo* cls = ReadClass(allowed);
  if (!cls) return nullptr;
  auto ob = cls->create();
  listElements_ = elements;
  ob->Serialize(*this);
  return ob;
}

// Fills an object the caller already has and accepts only its exact class; a null tag returns
// false and leaves the object untouched.
bool ArchiveReader::ReadInto(CObject& ob, ClassSet elements) {
  if (!ReadClass(ob.GetRuntimeClass().bit)) return false;
  listElements_ = elements;
  ob.Serialize(*this);
  return true;
}

int32_t ArchiveReader::DefMsgLen() {
  if (!haveDefMsgLen_) {
    Profile& profile = AppProfile();
    // -1 stands for an absent setting, so a stored -1 is replaced by 500 as well. The result is
    // cached, and the profile is consulted once per reader however many addresses ask.
    defMsgLen_ = profile.GetInt(kSectionAddressBook, kEntryDefMsgLen, -1);
    if (defMsgLen_ == -1) {
      defMsgLen_ = 500;
      profile.WriteInt(kSectionAddressBook, kEntryDefMsgLen, 500);
    }
    haveDefMsgLen_ = true;
  }
  return defMsgLen_;
}
