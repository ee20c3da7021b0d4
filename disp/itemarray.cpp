/*
 * Stores bare interface pointers in a vector without touching their reference counts, so the owner
 * must release entries before they are dropped or overwritten.
 */
#include "itemarray.h"

IUnknown* ItemArray::At(int32_t index) const {
  return index >= 0 && index < Size() ? items_[static_cast<size_t>(index)] : nullptr;
}

void ItemArray::SetSize(int32_t size) {
  if (size <= 0) {
    Free();
    return;
  }
  items_.resize(static_cast<size_t>(size), nullptr);
}

void ItemArray::SetAtGrow(int32_t index, IUnknown* item) {
  if (index < 0) return;
  // Setting index 5 in an array of 2 makes 6 entries, with 2 to 4 null.
  if (index >= Size()) SetSize(index + 1);
  items_[static_cast<size_t>(index)] = item;
}

void ItemArray::RemoveAt(int32_t index, int32_t count) {
  if (index < 0 || count <= 0 || index >= Size()) return;
  auto first = items_.begin() + index;
  // Comparing with the entries left avoids overflow in index + count.
  auto last = count >= Size() - index ? items_.end() : first + count;
  items_.erase(first, last);
}

void ItemArray::Free() { std::vector<IUnknown*>().swap(items_); }
