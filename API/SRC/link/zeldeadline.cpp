/*
 * Turns seconds into tick values and judges them by wrapping 32-bit arithmetic.
 */
#include "link/zeldeadline.h"

#include <cmath>

#include "tick.h"

uint32_t ZelDeadline(float seconds) {
  return zel::TickCount() + static_cast<uint32_t>(static_cast<int64_t>(std::lround(seconds * 1000.0)));
}

bool ZelDeadlinePassed(uint32_t deadline) { return zel::TickAfter(zel::TickCount(), deadline); }

void ZelBusyWait(float seconds) {
  uint32_t deadline = ZelDeadline(seconds);
  while (!ZelDeadlinePassed(deadline)) {
  }
}

int ZelPollSlice(uint32_t deadline, int capMs) {
  // The signed difference survives the counter's wrap: deadline 5 at tick 0xFFFFFFFB leaves 10 ms.
  auto left = static_cast<int32_t>(deadline - zel::TickCount());
  if (left < 0) return 0;
  // A virtual clock gets slices of at most 1 ms of real waiting.
  if (zel::TickIsVirtual()) return left < 1 ? left : 1;
  return left < capMs ? left : capMs;
}
