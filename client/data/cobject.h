// Base of every archived object, its run-time class, and the two containers the records own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "data/compactstring.h"
#include "data/recordpool.h"
#include "zeltypes.h"

class ArchiveReader;
class ArchiveWriter;
class CObject;

// One bit per archivable class; a set says which classes may fill a slot.
enum ClassBit : uint32_t {
  kClassObList = 1u << 0,
  kClassStringArray = 1u << 1,
  kClassAddress = 1u << 2,
  kClassOutMessage = 1u << 3,
  kClassEvent1 = 1u << 4,
  kClassInMessage = 1u << 5,
  kClassPerson = 1u << 6,
};
using ClassSet = uint32_t;

// Selects a record's constructor for reading: nothing is set up that the archive's data will replace.
struct ForReading {};

// Run-time class: the name and schema written to archives, and the factory used when reading.
struct ClassInfo {
  const char* name;
  WORD schema;
  ClassBit bit;
  std::unique_ptr<CObject> (*create)();
};

// The closed table of classes an archive may name; null for any other name.
const ClassInfo* FindClass(std::string_view name);

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const ClassInfo& GetRuntimeClass() const = 0;
  virtual void Serialize(ArchiveWriter& ar) const = 0;
  virtual void Serialize(ArchiveReader& ar) = 0;

  // Every object comes from the record pool; the size a deletion passes is the object's own class's.
  static void* operator new(size_t bytes) { return recordpool::Allocate(bytes); }
  static void operator delete(void* p, size_t bytes) noexcept { recordpool::Free(p, bytes); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

// Owning list of objects, kept in order. Elements are never null. The slots are one array with room at
// both ends, so adding at the head or the tail is cheap; inserting or removing moves the slots, so it
// invalidates iterators (the objects themselves stay where they are).
class CObList final : public CObject {
 public:
  using Slot = std::unique_ptr<CObject>;
  using iterator = Slot*;
  using const_iterator = const Slot*;

  static const ClassInfo classInfo;
  CObList() = default;
  ~CObList() override { RemoveAll(); }
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;
  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  iterator begin() { return block_ ? block_->Slots() + block_->head : nullptr; }
  iterator end() { return begin() + GetCount(); }
  const_iterator begin() const { return block_ ? block_->Slots() + block_->head : nullptr; }
  const_iterator end() const { return begin() + GetCount(); }
  size_t GetCount() const { return block_ ? block_->size : 0; }
  bool IsEmpty() const { return GetCount() == 0; }

  CObject* AddHead(std::unique_ptr<CObject> ob);
  CObject* AddTail(std::unique_ptr<CObject> ob);
  CObject* InsertBefore(const_iterator pos, std::unique_ptr<CObject> ob);
  std::unique_ptr<CObject> RemoveAt(const_iterator pos);
  void RemoveAll();
  // Where the list holds that very object; end() when it does not.
  const_iterator Find(const CObject* ob) const {
    const_iterator it = begin();
    while (it != end() && it->get() != ob) ++it;
    return it;
  }
  // Removes that very object and gives it back; null when the list does not hold it.
  std::unique_ptr<CObject> Take(const CObject* ob) {
    const const_iterator it = Find(ob);
    return it == end() ? nullptr : RemoveAt(it);
  }

  // The element at the index as a T, or null when there is none or it is of another class.
  template <class T>
  T* At(size_t index) const {
    return index < GetCount() ? dynamic_cast<T*>(begin()[index].get()) : nullptr;
  }

 private:
  // The slots and their bounds in one block from the record pool, so an empty list holds only a null
  // pointer: `capacity` slots follow the header, every one constructed and null outside head..head + size.
  struct Block {
    uint32_t capacity, head, size, unused;
    Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
  };
  static Block* NewBlock(size_t capacity);
  static void DeleteBlock(Block* block) noexcept;
  // Moves the elements into a block of `capacity` slots (at least the count), starting at `head`.
  void Relocate(size_t capacity, size_t head);
  // Makes a free slot before the first (atHead) or after the last element.
  void MakeRoom(bool atHead);

  Block* block_ = nullptr;
};

// Owning array of strings.
class CStringArray final : public CObject {
 public:
  static const ClassInfo classInfo;
  CStringArray() = default;
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  void CopyFrom(const CStringArray& other) { strings_ = other.strings_; }

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  // A copy: const, so that changing it in place does not compile.
  const QStringList Strings() const;
  qsizetype GetSize() const { return static_cast<qsizetype>(strings_.size()); }
  void Add(const QString& s) { strings_.emplace_back(s); }
  void RemoveAll() { strings_.clear(); }

 private:
  std::vector<CompactString, recordpool::Allocator<CompactString>> strings_;
};

// Appends deep copies of the elements of class T of `source` (which may be null) to `dest`.
template <class T>
void AppendCopies(CObList& dest, const CObList* source) {
  if (source)
    for (const auto& ob : *source)
      if (auto* t = dynamic_cast<const T*>(ob.get())) dest.AddTail(std::make_unique<T>(*t));
}
