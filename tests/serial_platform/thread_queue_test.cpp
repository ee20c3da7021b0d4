// Per-thread queues: work posted from a worker runs on the owning thread when it pumps, in order, and
// a tag drops what is still queued.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zelhooks.h"
#include "zelthreadqueue.h"

namespace {

// Posts closures to a thread's queue by its numeric id and checks when, where and in what order
// they run. The tests take the calling thread's id, post to it, and then run the items with
// PumpMessages or RunPosted, whose result is the number of items run. Posting only stores the
// work, so the locals captured by reference must still be alive when the owner runs it.
TEST(ThreadQueue, WorkPostedFromAWorkerRunsOnTheOwnerWhenItPumps) {
  const uint64_t self = zel::CurrentThreadQueue();
  std::vector<int> seen;
  std::thread::id ranOn;
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i)
      EXPECT_TRUE(zel::PostToThread(self, [&, i] {
        seen.push_back(i);
        ranOn = std::this_thread::get_id();
      }));
  });
  // The join puts all three posts before the pump and leaves seen and ranOn to the owner thread
  // alone, so they need no lock.
  worker.join();
  EXPECT_TRUE(seen.empty()) << "nothing runs before the owner pumps";
  zel::PumpMessages();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(zel::RunPosted(), 0);
}

TEST(ThreadQueue, DroppingATagRemovesOnlyItsItems) {
  const uint64_t self = zel::CurrentThreadQueue();
  std::vector<int> seen;
  // The addresses of two live locals serve as tags because they are sure to differ.
  int a = 0, b = 0;
  auto tagA = reinterpret_cast<uintptr_t>(&a), tagB = reinterpret_cast<uintptr_t>(&b);
  zel::PostToThread(self, [&] { seen.push_back(1); }, tagA);
  zel::PostToThread(self, [&] { seen.push_back(2); }, tagB);
  zel::PostToThread(self, [&] { seen.push_back(3); }, tagA);
  zel::DropPosted(tagA);
  EXPECT_EQ(zel::RunPosted(), 1);
  EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(ThreadQueue, AnItemMayPostAnotherAndUnknownQueuesRefuse) {
  const uint64_t self = zel::CurrentThreadQueue();
  std::vector<int> seen;
  zel::PostToThread(self, [&] {
    seen.push_back(1);
    zel::PostToThread(self, [&] { seen.push_back(2); });
  });
  // The item posted by the running item is handled in the same call, hence 2 and not 1.
  EXPECT_EQ(zel::RunPosted(), 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_FALSE(zel::PostToThread(~0ull, [] {}));
  EXPECT_FALSE(zel::PostToThread(self, nullptr));
}

TEST(ThreadQueue, AnEndedThreadsQueueIsGoneWithWhatItHeld) {
  uint64_t gone = 0;
  std::thread t([&] {
    gone = zel::CurrentThreadQueue();
    EXPECT_TRUE(zel::PostToThread(gone, [] {}));
  });
  t.join();
  EXPECT_FALSE(zel::PostToThread(gone, [] {}));
}

}  // namespace
