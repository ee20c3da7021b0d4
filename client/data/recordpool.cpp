#include "data/recordpool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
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

// The blocks of one size that no thread holds: a free list, then the rest of the newest slab.
class SizeClass {
 public:
  // Moves up to n (at least one) free blocks, poisoned, into `out`; returns how many.
  size_t Take(void** out, size_t n, size_t bytes) {
    std::lock_guard<SpinLock> hold(lock_);
    size_t k = 0;
    for (; k < n && free_; ++k) {
      FreeBlock* f = free_;
      Unpoison(f, sizeof *f);
      free_ = f->next;
      Poison(f, bytes);
      out[k] = f;
    }
    for (; k < n; ++k) {
      if (static_cast<size_t>(end_ - next_) < bytes) {
        if (k) break;
        NewSlab();
      }
      out[k] = next_;
      next_ += bytes;
    }
    return k;
  }

  // Takes back n blocks, poisoned.
  void Give(void* const* blocks, size_t n, size_t bytes) noexcept {
    std::lock_guard<SpinLock> hold(lock_);
    for (size_t i = 0; i < n; ++i) {
      auto* f = static_cast<FreeBlock*>(blocks[i]);
      Unpoison(f, sizeof *f);
      f->next = free_;
      Poison(f, bytes);
      free_ = f;
    }
  }

 private:
  void NewSlab() {
    char* raw = static_cast<char*>(::operator new(kSlabBytes));
    auto* slab = reinterpret_cast<Slab*>(raw);
    slab->previous = g_slabs.load(std::memory_order_relaxed);
    while (!g_slabs.compare_exchange_weak(slab->previous, slab, std::memory_order_release)) {
    }
    next_ = raw + sizeof(Slab);
    end_ = raw + kSlabBytes;
    Poison(next_, static_cast<size_t>(end_ - next_));
  }

  SpinLock lock_;
  FreeBlock* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Constant-initialised and never destroyed: records in static objects may be freed at any time.
constinit SizeClass g_classes[kClasses];

// Each thread keeps up to kCached free blocks of each size, so most requests take no lock; blocks move to
// and from the shared classes kBatch at a time, and all of them go back when the thread ends.
constexpr size_t kCached = 32;
constexpr size_t kBatch = 16;

struct ThreadCache {
  enum State : uint8_t { kUnused, kOpen, kClosed };
  struct Blocks {
    void* at[kCached];
    size_t count;
  };
  Blocks classes[kClasses];
  State state;
  bool Open();
};

constinit thread_local ThreadCache t_cache{};

// Returns the thread's cached blocks when the thread ends; later requests of the thread take the lock.
struct ThreadCacheCloser {
  ~ThreadCacheCloser() {
    for (size_t c = 0; c < kClasses; ++c) {
      ThreadCache::Blocks& b = t_cache.classes[c];
      g_classes[c].Give(b.at, b.count, (c + 1) * kStep);
      b.count = 0;
    }
    t_cache.state = ThreadCache::kClosed;
  }
};

bool ThreadCache::Open() {
  if (state == kUnused) {
    static thread_local ThreadCacheCloser closer;  // registered on the thread's first request
    (void)closer;
    state = kOpen;
  }
  return state == kOpen;
}

size_t ClassOf(size_t bytes) { return bytes ? (bytes - 1) / kStep : 0; }

}  // namespace

void* Allocate(size_t bytes) {
  if (bytes > kMaxBlock) return ::operator new(bytes);
  const size_t c = ClassOf(bytes);
  const size_t size = (c + 1) * kStep;
  void* block;
  if (t_cache.state == ThreadCache::kOpen || t_cache.Open()) {
    ThreadCache::Blocks& b = t_cache.classes[c];
    if (b.count == 0) {
      b.count = g_classes[c].Take(b.at, kBatch, size);
      std::reverse(b.at, b.at + b.count);  // handed out in the order carved, so records made in turn lie in turn
    }
    block = b.at[--b.count];
  } else {
    g_classes[c].Take(&block, 1, size);
  }
  Unpoison(block, size);
  return block;
}

void Free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes > kMaxBlock) return ::operator delete(block);
  const size_t c = ClassOf(bytes);
  const size_t size = (c + 1) * kStep;
  Poison(block, size);
  if (t_cache.state == ThreadCache::kOpen || t_cache.Open()) {
    ThreadCache::Blocks& b = t_cache.classes[c];
    if (b.count == kCached) {
      b.count -= kBatch;
      g_classes[c].Give(b.at + b.count, kBatch, size);
    }
    b.at[b.count++] = block;
  } else {
    g_classes[c].Give(&block, 1, size);
  }
}

}  // namespace recordpool
