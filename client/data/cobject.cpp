/*
 * Stores owned objects in a sliding window of slots inside one pool block, and strings in a
 * vector, and moves both to and from archives. Adding at an end uses a free slot there or calls
 * MakeRoom, which either recentres the elements or relocates them to a larger block. Slots outside
 * the window stay null, so a block can be destroyed whole. A fixed table maps class names to their
 * factories.
 */
#include "data/cobject.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

#include "data/address.h"
#include "data/archive.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/person.h"

const ClassInfo CObList::classInfo = {"CObList", 0, kClassObList,
                                      [] { return std::unique_ptr<CObject>(new CObList); }};
const ClassInfo CStringArray::classInfo = {"CStringArray", 0, kClassStringArray,
                                           [] { return std::unique_ptr<CObject>(new CStringArray); }};

namespace {

// Room taken ahead for a count read from an archive; a larger count grows as its elements arrive.
constexpr size_t kMaxReserve = 65536;

}  // namespace

const ClassInfo* FindClass(std::string_view name) {
  static const std::array<const ClassInfo*, 7> kClasses = {
      &CObList::classInfo,  &CStringArray::classInfo, &CAddress::classInfo, &COutMessage::classInfo,
      &CEvent1::classInfo, &CInMessage::classInfo,   &CPerson::classInfo};
  for (const ClassInfo* cls : kClasses)
    if (name == cls->name) return cls;  // names match case-sensitively
  return nullptr;
}

CObList::Block* CObList::NewBlock(size_t capacity) {
  if (capacity > UINT32_MAX) throw std::length_error("list too long");
  void* raw = recordpool::Allocate(sizeof(Block) + capacity * sizeof(Slot));
  auto* block = new (raw) Block{static_cast<uint32_t>(capacity), 0, 0, 0};
  // Every slot is constructed, used or not, so later moves can assign to any of them and
  // DeleteBlock can destroy all `capacity`.
  std::uninitialized_value_construct_n(block->Slots(), capacity);
  return block;
}

void CObList::DeleteBlock(Block* block) noexcept {
  const size_t capacity = block->capacity;
  std::destroy_n(block->Slots(), capacity);
  recordpool::Free(block, sizeof(Block) + capacity * sizeof(Slot));
}

void CObList::Relocate(size_t capacity, size_t head) {
  Block* block = NewBlock(capacity);
  std::move(begin(), end(), block->Slots() + head);
  block->head = static_cast<uint32_t>(head);
  block->size = static_cast<uint32_t>(GetCount());
  // The old slots are null after the move, so deleting the old block destroys no element.
  if (block_) DeleteBlock(block_);
  block_ = block;
}

void CObList::MakeRoom(bool atHead) {
  const size_t size = GetCount();
  const size_t spare = block_ ? block_->capacity - size : 0;
  if (spare > size / 2) {  // enough room at the other end: the elements move to the middle
    // Rounding favours the side asked for: with 3 spare slots, atHead leaves 2 before the elements
    // and 1 after, otherwise 1 before and 2 after. Even a single spare slot lands where it is
    // needed.
    const size_t head = atHead ? (spare + 1) / 2 : spare / 2;
    if (head < block_->head) {
      // The ranges can overlap: moving left must start from the first element and moving right
      // from the last, or slots would be overwritten before they are read.
      std::move(begin(), end(), block_->Slots() + head);
    } else {
      std::move_backward(begin(), end(), block_->Slots() + head + size);
    }
    block_->head = static_cast<uint32_t>(head);
    return;
  }
  // Six elements in a full block get 16 slots starting at 5, leaving 5 free on each side; an empty
  // list gets 4 slots starting at 2.
  const size_t capacity = 2 * size + 4;
  Relocate(capacity, (capacity - size) / 2);
}

CObject* CObList::AddHead(std::unique_ptr<CObject> ob) {
  if (!block_ || block_->head == 0) MakeRoom(true);
  --block_->head;
  ++block_->size;
  return (*begin() = std::move(ob)).get();
}

CObject* CObList::AddTail(std::unique_ptr<CObject> ob) {
  if (!block_ || block_->head + block_->size == block_->capacity) MakeRoom(false);
  ++block_->size;
  return (end()[-1] = std::move(ob)).get();
}

CObject* CObList::InsertBefore(const_iterator pos, std::unique_ptr<CObject> ob) {
  // Kept as an index because MakeRoom can move the elements and leave `pos` stale.
  const size_t index = static_cast<size_t>(pos - begin());
  if (index == 0) return AddHead(std::move(ob));
  if (block_->head + block_->size == block_->capacity) MakeRoom(false);
  Slot* at = begin() + index;
  std::move_backward(at, end(), end() + 1);
  ++block_->size;
  return (*at = std::move(ob)).get();
}

std::unique_ptr<CObject> CObList::RemoveAt(const_iterator pos) {
  const size_t index = static_cast<size_t>(pos - begin());
  Slot* at = begin() + index;
  std::unique_ptr<CObject> ob = std::move(*at);
  if (index < GetCount() / 2) {  // the shorter side closes the gap
    std::move_backward(begin(), at, at + 1);
    ++block_->head;
  } else {
    std::move(at + 1, end(), at);
  }
  --block_->size;
  return ob;
}

void CObList::RemoveAll() {
  // block_ is cleared before the elements are destroyed, so the list already reads as empty while
  // their destructors run.
  if (block_) DeleteBlock(std::exchange(block_, nullptr));
}

void CObList::Serialize(ArchiveWriter& ar) const {
  ar.WriteCount(GetCount());
  for (const Slot& ob : *this) ar.WriteObject(ob.get());
}

void CObList::Serialize(ArchiveReader& ar) {
  // Copied first: the reader holds a single such set, and the elements are read through the same
  // reader.
  const ClassSet elements = ar.ListElements();
  RemoveAll();
  size_t n = ar.ReadCount(2);
  if (n) Relocate(std::min(n, kMaxReserve), 0);
  for (size_t i = 0; i < n; ++i)
    if (auto ob = ar.ReadObject(elements)) AddTail(std::move(ob));  // null elements hold nothing
}

const QStringList CStringArray::Strings() const {
  QStringList out;
  out.reserve(GetSize());
  for (const CompactString& s : strings_) out.append(s.ToQString());
  return out;
}

void CStringArray::Serialize(ArchiveWriter& ar) const {
  ar.WriteCount(strings_.size());
  for (const CompactString& s : strings_) ar.WriteString(s);
}

void CStringArray::Serialize(ArchiveReader& ar) {
  strings_.clear();
  size_t n = ar.ReadCount(1);
  strings_.reserve(std::min(n, kMaxReserve));
  for (size_t i = 0; i < n; ++i) ar.ReadString(strings_.emplace_back());
}
