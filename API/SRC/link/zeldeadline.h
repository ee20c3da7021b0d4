// Millisecond deadlines on the replaceable tick counter, for every wait loop of the library.
#pragma once
#include <cstdint>

// now + seconds x 1000, rounded to the nearest millisecond.
uint32_t ZelDeadline(float seconds);
// True once the current tick is later than the deadline (correct across the 32-bit wrap).
bool ZelDeadlinePassed(uint32_t deadline);
// Spins until ZelDeadlinePassed(ZelDeadline(seconds)); for short guard times.
void ZelBusyWait(float seconds);
// Milliseconds left before the deadline (0 once passed), capped for one real wait so that a
// loop polling a virtual clock keeps moving.
int ZelPollSlice(uint32_t deadline, int capMs = 50);
