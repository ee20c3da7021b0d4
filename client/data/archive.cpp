#include "data/archive.h"

#include "cp1252.h"
#include "data/profile.h"

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
constexpr size_t kMaxClassName = 64;

std::string Describe(const char* what, size_t pos) {
  return std::string(what) + " at offset " + std::to_string(pos);
}

}  // namespace

void ArchiveWriter::WriteWord(WORD v) {
  out_.push_back(static_cast<char>(v & 0xFF));
  out_.push_back(static_cast<char>(v >> 8));
}

void ArchiveWriter::WriteDword(DWORD v) {
  WriteWord(static_cast<WORD>(v & 0xFFFF));
  WriteWord(static_cast<WORD>(v >> 16));
}

void ArchiveWriter::WriteString(const QString& s) {
  const std::u16string_view units(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
  bool ascii = true;
  for (char16_t c : units) ascii = ascii && c < 0x80;
  const std::string bytes = ascii ? std::string(units.begin(), units.end()) : zel::Utf16ToCp1252(units);
  size_t n = bytes.size();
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
  out_ += bytes;
}

void ArchiveWriter::WriteCount(size_t n) {
  if (n < 0xFFFF) {
    WriteWord(static_cast<WORD>(n));
  } else {
    WriteWord(0xFFFF);
    WriteDword(static_cast<DWORD>(n));
  }
}

void ArchiveWriter::WriteClassTag(DWORD index) {
  if (index < kBigObjectTag) {
    WriteWord(static_cast<WORD>(kClassTag | index));
  } else {
    WriteWord(kBigObjectTag);
    WriteDword(kBigClassTag | index);
  }
}

void ArchiveWriter::WriteObject(const CObject* ob) {
  if (!ob) {
    WriteWord(kNullTag);
    return;
  }
  const ClassInfo& cls = ob->GetRuntimeClass();
  auto known = classes_.find(&cls);
  if (known != classes_.end()) {
    WriteClassTag(known->second);
  } else {
    WriteWord(kNewClassTag);
    WriteWord(cls.schema);
    std::string_view name(cls.name);
    WriteWord(static_cast<WORD>(name.size()));
    out_ += name;
    classes_[&cls] = mapCount_++;
  }
  ++mapCount_;  // the object is numbered before its own data
  ob->Serialize(*this);
}

void ArchiveReader::Need(size_t n) {
  if (Remaining() < n) throw ArchiveError(ArchiveError::endOfFile, Describe("unexpected end of data", pos_));
}

BYTE ArchiveReader::ReadByte() {
  Need(1);
  return static_cast<BYTE>(data_[pos_++]);
}

WORD ArchiveReader::ReadWord() {
  Need(2);
  WORD v = static_cast<WORD>(static_cast<BYTE>(data_[pos_]) | (static_cast<BYTE>(data_[pos_ + 1]) << 8));
  pos_ += 2;
  return v;
}

DWORD ArchiveReader::ReadDword() {
  DWORD lo = ReadWord();
  DWORD hi = ReadWord();
  return lo | (hi << 16);
}

QString ArchiveReader::ReadString() {
  size_t start = pos_;
  size_t n = ReadByte();
  if (n == 0xFF) {
    n = ReadWord();
    if (n == 0xFFFE) throw ArchiveError(ArchiveError::badLength, Describe("wide string in an 8-bit archive", start));
    if (n == 0xFFFF) n = ReadDword();
  }
  if (n > Remaining()) throw ArchiveError(ArchiveError::badLength, Describe("string longer than the data", start));
  const std::string_view bytes = data_.substr(pos_, n);
  pos_ += n;
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(n));  // same characters
  std::u16string text = zel::Cp1252ToUtf16(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

size_t ArchiveReader::ReadCount(size_t minBytes) {
  size_t start = pos_;
  size_t n = ReadWord();
  if (n == 0xFFFF) n = ReadDword();
  if (minBytes && n > Remaining() / minBytes)
    throw ArchiveError(ArchiveError::badLength, Describe("count larger than the data", start));
  return n;
}

std::unique_ptr<CObject> ArchiveReader::ReadObject(ClassSet allowed, ClassSet elements) {
  size_t start = pos_;
  WORD tag = ReadWord();
  if (tag == kNullTag) return nullptr;
  if (tag == kNewClassTag) {
    WORD schema = ReadWord();
    size_t len = ReadWord();
    if (len >= kMaxClassName) throw ArchiveError(ArchiveError::badClass, Describe("class name too long", start));
    Need(len);
    std::string_view name = data_.substr(pos_, len);
    pos_ += len;
    const ClassInfo* cls = FindClass(name);
    if (!cls)
      throw ArchiveError(ArchiveError::badClass, Describe(("unknown class \"" + std::string(name) + "\"").c_str(), start));
    if (cls->schema != schema)
      throw ArchiveError(ArchiveError::badSchema,
                         Describe(("class " + std::string(name) + " with schema " + std::to_string(schema)).c_str(), start));
    load_.push_back(cls);
    return ReadNewObject(*cls, allowed, elements);
  }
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
  if (index == 0 || index >= load_.size())
    throw ArchiveError(ArchiveError::badIndex, Describe("reference to an unknown entry", start));
  if (!isClass)
    throw ArchiveError(ArchiveError::badIndex, Describe("object stored twice", start));
  if (!load_[index]) throw ArchiveError(ArchiveError::badIndex, Describe("class tag names an object", start));
  return ReadNewObject(*load_[index], allowed, elements);
}

std::unique_ptr<CObject> ArchiveReader::ReadNewObject(const ClassInfo& cls, ClassSet allowed, ClassSet elements) {
  if (!(cls.bit & allowed))
    throw ArchiveError(ArchiveError::badClass,
                       Describe(("object of class " + std::string(cls.name) + " in the wrong place").c_str(), pos_));
  auto ob = cls.create();
  load_.push_back(nullptr);
  listElements_ = elements;
  ob->Serialize(*this);
  return ob;
}

int32_t ArchiveReader::DefMsgLen() {
  if (!haveDefMsgLen_) {
    Profile& profile = AppProfile();
    defMsgLen_ = profile.GetInt(kSectionAddressBook, kEntryDefMsgLen, -1);
    if (defMsgLen_ == -1) {
      defMsgLen_ = 500;
      profile.WriteInt(kSectionAddressBook, kEntryDefMsgLen, 500);
    }
    haveDefMsgLen_ = true;
  }
  return defMsgLen_;
}
