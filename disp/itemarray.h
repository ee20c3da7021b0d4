// A growable array of interface pointers: the items of a collection or the root's callbacks.
#pragma once
#include <cstdint>
#include <vector>

#include "zelcom.h"

// Holds the pointers only; the owner takes and releases the references.
class ItemArray {
 public:
  int32_t Size() const { return static_cast<int32_t>(items_.size()); }
  // The entry at a 0-based index, or null outside the array.
  IUnknown* At(int32_t index) const;
  // New entries are null.
  void SetSize(int32_t size);
  // Grows the array to index + 1 entries when needed, then stores the pointer.
  void SetAtGrow(int32_t index, IUnknown* item);
  void Append(IUnknown* item) { SetAtGrow(Size(), item); }
  // Moves the entries after the removed ones down; the caller checks the bounds.
  void RemoveAt(int32_t index, int32_t count = 1);
  // Releases the storage (not the references).
  void Free();

 private:
  std::vector<IUnknown*> items_;
};
