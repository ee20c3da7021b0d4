// Object archive in the class library's byte format: primitives, strings, counts and tagged objects.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// Where an archive's bytes go as they are written, for an archive too large to hold whole.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class ArchiveWriter {
 public:
  // Keeps the bytes: Bytes() and Take() give them.
  ArchiveWriter() = default;
  // Hands the bytes to the sink in pieces as objects are written; Flush() hands over the rest.
  explicit ArchiveWriter(ArchiveSink& sink) : sink_(&sink) {}
  void Flush();

  void WriteByte(BYTE v) { out_.push_back(static_cast<char>(v)); }
  void WriteWord(WORD v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out_.append(b, 2);
  }
  void WriteDword(DWORD v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out_.append(b, 4);
  }
  void WriteLong(int32_t v) { WriteDword(static_cast<DWORD>(v)); }
  // Seconds since 1970; the format holds 32 bits.
  void WriteTime(int64_t t) { WriteDword(static_cast<DWORD>(t)); }
  // Windows-1252 bytes with the class library's length prefix.
  void WriteString(const QString& s);
  void WriteString(const CompactString& s);
  void WriteCount(size_t n);
  // Null, a new class with its name, or a known class's tag; then the object's data.
  void WriteObject(const CObject* ob);

  const std::string& Bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void WriteClassTag(DWORD index);
  void WriteLength(size_t n);
  void WriteText(std::u16string_view units);

  std::string out_;
  ArchiveSink* sink_ = nullptr;
  DWORD classIndex_[32] = {};  // by class bit; 0 while the class has not been written
  DWORD mapCount_ = 1;  // classes and objects share one numbering from 1
};

// Bytes read in pieces, for an archive too large to hold whole beside the objects read from it.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // How many bytes the source holds in all.
  virtual size_t Size() const = 0;
  // The next `n` bytes; throws std::runtime_error when they cannot be read.
  virtual void Read(char* out, size_t n) = 0;
};

class ArchiveReader {
 public:
  // Reads the bytes in place: they must outlive the reader.
  explicit ArchiveReader(std::string_view data) : data_(data), size_(data.size()) {}
  explicit ArchiveReader(std::string&&) = delete;
  // Reads from the source through a window of `window` bytes, wider only while one string needs it.
  explicit ArchiveReader(ArchiveSource& source, size_t window = size_t{64} << 10);

  BYTE ReadByte() {
    if (pos_ == data_.size()) Fill(1);
    return static_cast<BYTE>(data_[pos_++]);
  }
  WORD ReadWord() {
    Need(2);
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 2;
    return static_cast<WORD>(p[0] | (p[1] << 8));
  }
  DWORD ReadDword() {
    Need(4);
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 4;
    return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
  }
  int32_t ReadLong() { return static_cast<int32_t>(ReadDword()); }
  // Read as signed 32-bit, as the format was written.
  int64_t ReadTime() { return ReadLong(); }
  QString ReadString();
  void ReadString(CompactString& out);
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
  // Reads an object of ob's own class into `ob`, as ReadObject would read a new one; false, with `ob`
  // untouched, when the archive holds null there.
  bool ReadInto(CObject& ob, ClassSet elements = 0);
  // ReadInto for a list or an array held in place: emptied when the archive holds null.
  template <class T>
  bool ReadPart(T& part, ClassSet elements = 0) {
    if (ReadInto(part, elements)) return true;
    part.RemoveAll();
    return false;
  }

  // The element classes a list being read accepts (taken by the list at the start of its data).
  ClassSet ListElements() const { return listElements_; }

  // "DefMsgLen" of section "Address Book" as an address read needs it: read once per archive,
  // created with 500 when absent.
  int32_t DefMsgLen();

  size_t Remaining() const { return size_ - base_ - pos_; }
  size_t Position() const { return base_ + pos_; }

 private:
  void Need(size_t n) {
    if (data_.size() - pos_ < n) Fill(n);
  }
  // Makes the next n bytes readable at pos_, or throws at the end of the data.
  void Fill(size_t n);
  std::string_view ReadStringBytes();
  // Reads an object's tag: null for a null object, else the class of a new object, numbered in the table.
  const ClassInfo* ReadClass(ClassSet allowed);
  // The class numbered `index` in the load table, or null when that entry is an object.
  const ClassInfo* FindLoadedClass(size_t index) const;

  std::string_view data_;  // the bytes at hand: all of them, or the source's window
  size_t pos_ = 0;         // read position in data_
  size_t base_ = 0;        // offset of data_ in the whole archive
  size_t size_;            // size of the whole archive
  ArchiveSource* source_ = nullptr;
  std::string window_;
  size_t windowSize_ = 0;
  // Load table: entry 0 is null, then one entry per class and object in the order read. Objects are never
  // named again, so only the count and the entries that are classes are kept, in ascending order.
  size_t loadCount_ = 1;
  std::vector<std::pair<size_t, const ClassInfo*>> loadClasses_;
  ClassSet listElements_ = 0;
  int32_t defMsgLen_ = 0;
  bool haveDefMsgLen_ = false;
};
