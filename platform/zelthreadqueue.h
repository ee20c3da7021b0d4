// Per-thread queues of posted work: a worker posts to the thread that owns something, and that
// thread runs the items when it pumps its messages (zel::PumpMessages).
#pragma once
#include <cstdint>
#include <functional>

namespace zel {

// Names the calling thread's queue (created on first use).
uint64_t CurrentThreadQueue();
// Appends an item for the thread; tag groups items so that they can be dropped together (0: none).
// False when no such queue exists.
bool PostToThread(uint64_t queue, std::function<void()> item, uintptr_t tag = 0);
// Removes every queued item with the tag, from every queue.
void DropPosted(uintptr_t tag);
// Runs the items queued for the calling thread, in order; the number run.
int RunPosted();

}  // namespace zel
