// Root of the library's data objects, the two growable arrays every list is built from, and small helpers.
#pragma once
#include <cstdint>
#include <new>

#include "data/zelstatus.h"

// Every record, address, message, body, list entry and array derives from this.
class cZelObject {
 public:
  virtual ~cZelObject() = default;
  // A heap copy, or nullptr with ZelLastError -4 when memory runs out.
  virtual cZelObject* Clone() const = 0;

 protected:
  cZelObject() = default;
  cZelObject(const cZelObject&) = default;
  cZelObject& operator=(const cZelObject&) = default;
};

// Indexes and counts are signed 16-bit; an array holds at most this many items.
constexpr int16_t ZEL_ARRAY_MAX = 32767;

// A growable array of untyped pointers; it does not own its items.
class cZelPtrArray : public cZelObject {
 public:
  // Values below 1 become 1. When the slots cannot be allocated the capacity is 0.
  explicit cZelPtrArray(int16_t growBy = 10, int16_t initialCapacity = 10);
  cZelPtrArray(const cZelPtrArray& other);
  cZelPtrArray& operator=(const cZelPtrArray& other) {
    Assign(other);
    return *this;
  }
  ~cZelPtrArray() override;

  cZelPtrArray* Clone() const override;
  // Becomes a copy of other (growBy, count, pointers) in storage of other's capacity.
  virtual void Assign(const cZelPtrArray& other);
  // The copy step shared by the copy constructor and Assign.
  virtual void CopyFrom(const cZelPtrArray& other);

  // The item, or nullptr with ZelLastError -2 when index is outside 0..count-1.
  void* GetAt(int16_t index) const;
  // -2 for a negative index or one that would take the count past ZEL_ARRAY_MAX, -4 when the array
  // cannot grow (it is then left as it was); else 0.
  ZelStatus SetAtGrow(int16_t index, void* item);
  ZelStatus Add(void* item) { return SetAtGrow(count_, item); }
  // Count 0; storage and items untouched.
  void RemoveAll() { count_ = 0; }

  int16_t GetCount() const { return count_; }
  int16_t GetCapacity() const { return capacity_; }
  int16_t GetGrowBy() const { return growBy_; }

 private:
  void FreeStorage();

  int16_t growBy_ = 1;
  int16_t capacity_ = 0;
  int16_t count_ = 0;
  void** items_ = nullptr;
};

// An owning array of objects: it deletes its items when emptied or destroyed and copies deeply.
class cZelObjArray : public cZelObject {
 public:
  explicit cZelObjArray(int16_t growBy = 10, int16_t initialCapacity = 10) : items_(growBy, initialCapacity) {}
  cZelObjArray(const cZelObjArray& other);
  cZelObjArray& operator=(const cZelObjArray& other) {
    Assign(other);
    return *this;
  }
  ~cZelObjArray() override { RemoveAll(); }

  cZelObjArray* Clone() const override;
  // RemoveAll, then CopyElements.
  virtual void Assign(const cZelObjArray& other);
  // Stores a Clone of each of other's items at the same index (nullptr when the item is nullptr or its
  // Clone fails; the copy goes on).
  virtual void CopyElements(const cZelObjArray& other);

  cZelObject* GetAt(int16_t index) const { return static_cast<cZelObject*>(items_.GetAt(index)); }
  // The array takes ownership of item once this succeeds; an item it replaces is not deleted.
  ZelStatus SetAtGrow(int16_t index, cZelObject* item) { return items_.SetAtGrow(index, item); }
  ZelStatus Add(cZelObject* item) { return items_.Add(item); }
  // Deletes every item, then count 0.
  void RemoveAll();
  int16_t GetCount() const { return items_.GetCount(); }

 private:
  cZelPtrArray items_;
};

// The body of the Clone overrides: a heap copy, or nullptr with ZelLastError -4 when memory runs out.
template <typename T>
T* ZelCopyOf(const T& object) {
  auto* copy = new (std::nothrow) T(object);
  if (!copy) ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
  return copy;
}

// A Clone of p, or nullptr for nullptr.
template <typename T>
auto ZelCloneOrNull(const T* p) -> decltype(p->Clone()) {
  return p ? p->Clone() : nullptr;
}

// A heap copy of s (nullptr for nullptr or when memory runs out), freed by the caller with delete[].
char* ZelStrDup(const char* s);
// Replaces field with a copy of value (nullptr clears); -4, field untouched, when the copy cannot be made.
ZelStatus ZelReplaceString(char*& field, const char* value);

// printf-style diagnostics hook; it writes nothing.
void ZelTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
