/*
 * Implements the growable pointer array, the owning object array built on it, and the string copy
 * helpers. The owning array keeps its pointers in a cZelPtrArray and adds ownership: copying
 * clones the items and emptying deletes them. Allocations do not throw; exhaustion shows up as a
 * status, a nullptr or a capacity of 0.
 */
#include "data/zelobject.h"

#include <cstring>
#include <new>

#include "data/zelstatus.h"

namespace {

// The trailing parentheses zero the slots, so indexes skipped by a store past the count read as
// nullptr in new storage.
void** NewSlots(int32_t n) {
  if (n <= 0) return nullptr;
  return new (std::nothrow) void* [static_cast<size_t>(n)]();
}

}  // namespace

cZelPtrArray::cZelPtrArray(int16_t growBy, int16_t initialCapacity)
    : growBy_(growBy < 1 ? int16_t{1} : growBy) {
  int16_t capacity = initialCapacity < 1 ? int16_t{1} : initialCapacity;
  items_ = NewSlots(capacity);
  capacity_ = items_ ? capacity : int16_t{0};
}

cZelPtrArray::cZelPtrArray(const cZelPtrArray& other) : cZelObject(other) { CopyFrom(other); }

cZelPtrArray::~cZelPtrArray() { FreeStorage(); }

void cZelPtrArray::FreeStorage() {
  delete[] items_;
  items_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

cZelPtrArray* cZelPtrArray::Clone() const {
  auto* copy = new (std::nothrow) cZelPtrArray(*this);
  // The copy constructor cannot return a status. CopyFrom leaves capacity 0 when it gets no slots,
  // so a capacity unlike the source's reveals the failure.
  if (copy && copy->capacity_ != capacity_) {
    delete copy;
    copy = nullptr;
  }
  if (!copy) ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
  return copy;
}

void cZelPtrArray::Assign(const cZelPtrArray& other) {
  if (&other == this) return;
  FreeStorage();
  CopyFrom(other);
}

// Overwrites items_ without freeing it, so the storage must already be released, as Assign does.
// The pointers are copied, not the items: both arrays then refer to the same objects.
void cZelPtrArray::CopyFrom(const cZelPtrArray& other) {
  growBy_ = other.growBy_;
  items_ = other.items_ ? NewSlots(other.capacity_) : nullptr;
  if (!items_) {
    capacity_ = 0;
    count_ = 0;
    return;
  }
  capacity_ = other.capacity_;
  count_ = other.count_;
  std::memcpy(items_, other.items_, sizeof(void*) * static_cast<size_t>(count_));
}

void* cZelPtrArray::GetAt(int16_t index) const {
  if (index < 0 || index >= count_) {
    ZelLastError = ZEL_ILLEGAL_ARGUMENT_VALUE;
    return nullptr;
  }
  return items_[index];
}

ZelStatus cZelPtrArray::SetAtGrow(int16_t index, void* item) {
  // A slot at ZEL_ARRAY_MAX would take the 16-bit count past its range.
  if (index < 0 || index >= ZEL_ARRAY_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (index >= capacity_) {
    int32_t newCapacity = capacity_ + growBy_;
    // Rounds up to the first multiple of growBy_ above index. With capacity 10, growBy 4 and index
    // 25, one step gives 14, which is too small, so (29 / 4) * 4 = 28.
    if (newCapacity <= index) newCapacity = ((index + growBy_) / growBy_) * growBy_;
    if (newCapacity > ZEL_ARRAY_MAX) newCapacity = ZEL_ARRAY_MAX;
    void** slots = NewSlots(newCapacity);
    // When the rounded size cannot be had, the smallest array that still holds index is tried
    // before giving up.
    if (!slots) {
      newCapacity = index + 1;
      slots = NewSlots(newCapacity);
      if (!slots) return ZEL_MEMORY_ALLOCATION_FAILED;
    }
    if (count_ > 0) std::memcpy(slots, items_, sizeof(void*) * static_cast<size_t>(count_));
    delete[] items_;
    items_ = slots;
    capacity_ = static_cast<int16_t>(newCapacity);
  }
  items_[index] = item;
  if (index + 1 > count_) count_ = static_cast<int16_t>(index + 1);
  return ZEL_OK;
}

cZelObjArray::cZelObjArray(const cZelObjArray& other) : cZelObject(other), items_(1, 10) { CopyElements(other); }

cZelObjArray* cZelObjArray::Clone() const {
  return ZelCopyOf(*this);
}

void cZelObjArray::Assign(const cZelObjArray& other) {
  if (&other == this) return;
  RemoveAll();
  CopyElements(other);
}

void cZelObjArray::CopyElements(const cZelObjArray& other) {
  for (int16_t i = 0; i < other.GetCount(); ++i) {
    const cZelObject* item = other.GetAt(i);
    cZelObject* copy = ZelCloneOrNull(item);
    // A copy the array did not accept has no owner, so it is deleted here.
    if (items_.SetAtGrow(i, copy) != ZEL_OK) delete copy;
  }
}

void cZelObjArray::RemoveAll() {
  for (int16_t i = 0; i < items_.GetCount(); ++i) {
    auto* item = static_cast<cZelObject*>(items_.GetAt(i));
    // The storage outlives RemoveAll. Without clearing the slot, a later store beyond the count
    // would bring the deleted pointer back within reach of GetAt.
    items_.SetAtGrow(i, nullptr);
    delete item;
  }
  items_.RemoveAll();
}

char* ZelStrDup(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

ZelStatus ZelReplaceString(char*& field, const char* value) {
  char* copy = nullptr;
  // Copying first means value may be the field's own string.
  if (value && !(copy = ZelStrDup(value))) return ZEL_MEMORY_ALLOCATION_FAILED;
  delete[] field;
  field = copy;
  return 0;
}

void ZelTrace(const char*, ...) {}
