// Object archive in the class library's byte format: primitives, strings, counts and tagged objects.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

#include "data/cobject.h"

class ArchiveError : public std::runtime_error {
 public:
  enum Cause { endOfFile, badIndex, badClass, badSchema, badLength };
  ArchiveError(Cause cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class ArchiveWriter {
 public:
  void WriteByte(BYTE v) { out_.push_back(static_cast<char>(v)); }
  void WriteWord(WORD v);
  void WriteDword(DWORD v);
  void WriteLong(int32_t v) { WriteDword(static_cast<DWORD>(v)); }
  // Seconds since 1970; the format holds 32 bits.
  void WriteTime(int64_t t) { WriteDword(static_cast<DWORD>(t)); }
  // Windows-1252 bytes with the class library's length prefix.
  void WriteString(const QString& s);
  void WriteCount(size_t n);
  // Null, a new class with its name, or a known class's tag; then the object's data.
  void WriteObject(const CObject* ob);

  const std::string& Bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void WriteClassTag(DWORD index);

  std::string out_;
  std::unordered_map<const ClassInfo*, DWORD> classes_;
  DWORD mapCount_ = 1;  // classes and objects share one numbering from 1
};

class ArchiveReader {
 public:
  // Reads the bytes in place: they must outlive the reader.
  explicit ArchiveReader(std::string_view data) : data_(data) {}
  explicit ArchiveReader(std::string&&) = delete;

  BYTE ReadByte();
  WORD ReadWord();
  DWORD ReadDword();
  int32_t ReadLong() { return static_cast<int32_t>(ReadDword()); }
  // Read as signed 32-bit, as the format was written.
  int64_t ReadTime() { return ReadLong(); }
  QString ReadString();
  // A count of elements each taking at least minBytes; checked against what remains.
  size_t ReadCount(size_t minBytes);

  // Reads an object of one of the classes in `allowed`, or null. Every element of a list read here must
  // be of a class in `elements`. Back-references are refused: every slot owns its object.
  std::unique_ptr<CObject> ReadObject(ClassSet allowed, ClassSet elements = 0);
  template <class T>
  std::unique_ptr<T> Read(ClassSet elements = 0) {
    auto ob = ReadObject(T::classInfo.bit, elements);
    return std::unique_ptr<T>(static_cast<T*>(ob.release()));
  }
  std::unique_ptr<CObList> ReadList(ClassSet elements) { return Read<CObList>(elements); }

  // The element classes a list being read accepts (taken by the list at the start of its data).
  ClassSet ListElements() const { return listElements_; }

  // "DefMsgLen" of section "Address Book" as an address read needs it: read once per archive,
  // created with 500 when absent.
  int32_t DefMsgLen();

  size_t Remaining() const { return data_.size() - pos_; }
  size_t Position() const { return pos_; }

 private:
  void Need(size_t n);
  std::unique_ptr<CObject> ReadNewObject(const ClassInfo& cls, ClassSet allowed, ClassSet elements);

  std::string_view data_;
  size_t pos_ = 0;
  // Load table: index 0 is null; each entry a class (its info) or an object (null).
  std::vector<const ClassInfo*> load_{nullptr};
  ClassSet listElements_ = 0;
  int32_t defMsgLen_ = 0;
  bool haveDefMsgLen_ = false;
};
