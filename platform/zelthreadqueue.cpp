/*
 * Keeps one queue of functions per thread under a single mutex. A thread gets its queue by asking
 * for its number, other threads post to that number, and the owner runs the items itself.
 */
#include "zelthreadqueue.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace zel {
namespace {

struct Item {
  std::function<void()> run;
  uintptr_t tag;
};

struct Queues {
  std::mutex mu;
  std::map<uint64_t, std::deque<Item>> byThread;
  uint64_t next = 1;
};

Queues& TheQueues() {
  static Queues* q = new Queues;  // outlives every thread's last pump
  return *q;
}

// The calling thread's queue, removed with what it still holds when the thread ends.
struct ThreadQueue {
  // 0 means the thread never asked for a queue; numbers start at 1 and are not reused.
  uint64_t id = 0;
  ~ThreadQueue() {
    if (id == 0) return;
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> g(q.mu);
    q.byThread.erase(id);
  }
};

}  // namespace

uint64_t CurrentThreadQueue() {
  thread_local ThreadQueue self;
  if (self.id == 0) {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> g(q.mu);
    self.id = q.next++;
    // Creates the empty queue, without which PostToThread would refuse the number.
    q.byThread[self.id];
  }
  return self.id;
}

bool PostToThread(uint64_t queue, std::function<void()> item, uintptr_t tag) {
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> g(q.mu);
  auto it = q.byThread.find(queue);
  if (it == q.byThread.end() || !item) return false;
  it->second.push_back({std::move(item), tag});
  return true;
}

void DropPosted(uintptr_t tag) {
  if (tag == 0) return;
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> g(q.mu);
  for (auto& [id, items] : q.byThread)
    std::erase_if(items, [tag](const Item& i) { return i.tag == tag; });
}

int RunPosted() {
  const uint64_t self = CurrentThreadQueue();
  int count = 0;
  for (;;) {
    Item next;
    {
      Queues& q = TheQueues();
      std::lock_guard<std::mutex> g(q.mu);
      auto& items = q.byThread[self];
      if (items.empty()) return count;
      // Once taken out, an item is beyond the reach of DropPosted. Items posted while the loop
      // runs are run by the same call, so one that keeps posting to its own thread keeps it here.
      next = std::move(items.front());
      items.pop_front();
    }
    // Run outside the lock: an item may post or drop others.
    next.run();
    ++count;
  }
}

}  // namespace zel
