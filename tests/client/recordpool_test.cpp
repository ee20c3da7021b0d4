// The record pool: blocks of every size stay apart and aligned, threads share it, freed records are poisoned.
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/address.h"
#include "data/recordpool.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Block {
  unsigned char* p;
  size_t bytes;
  unsigned char mark;
};

void Fill(const Block& b) { std::memset(b.p, b.mark, b.bytes); }

bool Intact(const Block& b) {
  for (size_t i = 0; i < b.bytes; ++i)
    if (b.p[i] != b.mark) return false;
  return true;
}

Block Take(size_t bytes, unsigned char mark) {
  Block b{static_cast<unsigned char*>(recordpool::Allocate(bytes)), bytes, mark};
  Fill(b);
  return b;
}

// Sizes at the edges of the classes and of the pool, written whole while their neighbours are live, then half
// of them freed and taken again: no block overlaps another, whether new, reused or from the global heap.
TEST(RecordPoolTest, BlocksOfEverySizeStayApartAndAligned) {
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{60}, size_t{255},
                       recordpool::kMaxBlock, recordpool::kMaxBlock + 1, size_t{5000}}) {
    SCOPED_TRACE(bytes);
    std::vector<Block> live;
    for (int i = 0; i < 3000; ++i) live.push_back(Take(bytes, static_cast<unsigned char>(i)));
    for (size_t i = 0; i < live.size(); i += 2) {
      recordpool::Free(live[i].p, bytes);
      live[i] = Take(bytes, static_cast<unsigned char>(~i));
    }
    for (const Block& b : live) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % 8, 0u);
      ASSERT_TRUE(Intact(b));
    }
    for (const Block& b : live) recordpool::Free(b.p, bytes);
  }
}

// Threads taking and freeing blocks of mixed sizes at once never get the same block; a second wave frees the
// blocks the first left, after those threads have ended, while taking its own.
TEST(RecordPoolTest, ThreadsShareThePool) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Block>> left(kThreads);
  std::vector<int> broken(kThreads, 0);
  for (int wave = 0; wave < 2; ++wave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t, wave, &left, &broken] {
        std::mt19937 random(static_cast<unsigned>(t + wave * kThreads));
        int& bad = broken[static_cast<size_t>(t)];
        std::vector<Block> live = std::move(left[static_cast<size_t>((t + 1) % kThreads)]);
        for (int step = 0; step < 20000; ++step) {
          if (live.size() > 300 || (!live.empty() && random() % 3 == 0)) {
            const size_t at = random() % live.size();
            if (!Intact(live[at])) ++bad;
            recordpool::Free(live[at].p, live[at].bytes);
            live[at] = live.back();
            live.pop_back();
          } else {
            live.push_back(Take(1 + random() % 96, static_cast<unsigned char>(t * 50 + step)));
          }
        }
        for (const Block& b : live)
          if (!Intact(b)) ++bad;
        left[static_cast<size_t>(t)] = std::move(live);
      });
    for (auto& th : threads) th.join();
  }
  for (const auto& blocks : left)
    for (const Block& b : blocks) {
      EXPECT_TRUE(Intact(b));
      recordpool::Free(b.p, b.bytes);
    }
  EXPECT_EQ(broken, std::vector<int>(kThreads, 0));
}

// Under the address sanitizer a deleted record is caught when touched, as with the global heap.
TEST(RecordPoolTest, ADeletedRecordIsCaughtWhenTouched) {
  if (!kAddressSanitizer) GTEST_SKIP() << "built without the address sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* a = new CAddress(3, QStringLiteral("someone@example.com"));
        const volatile char* bytes = reinterpret_cast<const volatile char*>(a);
        delete a;
        (void)bytes[sizeof(CAddress) - 1];
      },
      "use-after-poison");
}

}  // namespace
