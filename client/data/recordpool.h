// Memory for the records and their small parts: blocks of up to kMaxBlock bytes in size classes of eight
// bytes, carved from large slabs with no header per block. The pool lives as long as the process, so a block
// stays valid wherever its record moves; a freed block serves the next request of its size. Thread-safe: each
// thread keeps a few free blocks of each size, and any thread may free a block another took.
#pragma once
#include <cstddef>
#include <new>

namespace recordpool {

constexpr size_t kMaxBlock = 256;

// `bytes` may be 0; requests above kMaxBlock go to the global heap. Throws std::bad_alloc.
void* Allocate(size_t bytes);
// `bytes` as given to Allocate.
void Free(void* block, size_t bytes) noexcept;

// Standard allocator over the pool, for containers inside records.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace recordpool
