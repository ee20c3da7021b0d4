/*
 * Reads milliseconds from the installed source or, while the pointer is null, from the monotonic
 * clock.
 */
#include "tick.h"

#include <atomic>
#include <ctime>

namespace zel {
namespace {

std::atomic<TickSource*> g_source{nullptr};

uint32_t SystemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Summed in 64 bits and then cut to 32, which makes the count wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace

uint32_t TickCount() {
  TickSource* s = g_source.load();
  return s ? s->Now() : SystemTicks();
}

TickSource* SetTickSource(TickSource* source) { return g_source.exchange(source); }

bool TickIsVirtual() { return g_source.load() != nullptr; }

}  // namespace zel
