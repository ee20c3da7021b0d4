#include "data/recordpool.h"

#include <atomic>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define RECORDPOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORDPOOL_ASAN 1
#endif
#endif

#ifdef RECORDPOOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace recordpool {
namespace {

constexpr size_t kStep = 8;
constexpr size_t kClasses = kMaxBlock / kStep;
constexpr size_t kSlabBytes = size_t{256} << 10;

// Blocks the pool does not hand out are poisoned, so that under the address sanitizer a freed record or
// text is caught when touched again, until its block is handed out anew.
void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#ifdef RECORDPOOL_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#ifdef RECORDPOOL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

struct FreeBlock {
  FreeBlock* next;
};

// Every slab starts with a link to the one made before it, so all of them stay reachable.
struct Slab {
  Slab* previous;
};
static_assert(sizeof(Slab) % kStep == 0);

class SpinLock {
 public:
  void lock() noexcept {
    while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() noexcept { busy_.clear(std::memory_order_release); }

 private:
  std::atomic_flag busy_;
};

std::atomic<Slab*> g_slabs{nullptr};

class SizeClass {
 public:
  void* Allocate(size_t bytes) {
    lock_.lock();
    void* block = free_;
    if (block) {
      Unpoison(block, bytes);
      free_ = free_->next;
    } else if (static_cast<size_t>(end_ - next_) >= bytes) {
      block = next_;
      next_ += bytes;
      Unpoison(block, bytes);
    } else {
      try {
        block = FromNewSlab(bytes);
      } catch (...) {
        lock_.unlock();
        throw;
      }
    }
    lock_.unlock();
    return block;
  }

  void Free(void* block, size_t bytes) noexcept {
    lock_.lock();
    auto* f = static_cast<FreeBlock*>(block);
    f->next = free_;
    free_ = f;
    Poison(block, bytes);
    lock_.unlock();
  }

 private:
  void* FromNewSlab(size_t bytes) {
    char* raw = static_cast<char*>(::operator new(kSlabBytes));
    auto* slab = reinterpret_cast<Slab*>(raw);
    slab->previous = g_slabs.load(std::memory_order_relaxed);
    while (!g_slabs.compare_exchange_weak(slab->previous, slab, std::memory_order_release)) {
    }
    next_ = raw + sizeof(Slab);
    end_ = raw + kSlabBytes;
    Poison(next_, static_cast<size_t>(end_ - next_));
    void* block = next_;
    next_ += bytes;
    Unpoison(block, bytes);
    return block;
  }

  SpinLock lock_;
  FreeBlock* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Constant-initialised and never destroyed: records in static objects may be freed at any time.
constinit SizeClass g_classes[kClasses];

size_t ClassOf(size_t bytes) { return bytes ? (bytes - 1) / kStep : 0; }

}  // namespace

void* Allocate(size_t bytes) {
  if (bytes > kMaxBlock) return ::operator new(bytes);
  const size_t c = ClassOf(bytes);
  return g_classes[c].Allocate((c + 1) * kStep);
}

void Free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes > kMaxBlock) return ::operator delete(block, bytes);
  const size_t c = ClassOf(bytes);
  g_classes[c].Free(block, (c + 1) * kStep);
}

}  // namespace recordpool
