/*
 * Checks the tick count behind a replaceable clock: a virtual source serves only while its scope
 * lasts, and ordering and stepping still hold when the 32-bit count wraps.
 */
#include "tick.h"

#include <gtest/gtest.h>

namespace {

TEST(Tick, VirtualClockReplacesTheSystemClockForItsScope) {
  zel::VirtualClock clock(1000);
  {
    zel::ScopedTickSource use(&clock);
    EXPECT_TRUE(zel::TickIsVirtual());
    EXPECT_EQ(zel::TickCount(), 1000u);
    clock.Advance(250);
    EXPECT_EQ(zel::TickCount(), 1250u);
  }
  EXPECT_FALSE(zel::TickIsVirtual());
}

TEST(Tick, OrderingHoldsAcrossTheWrap) {
  // Counted through zero, 5 lies 21 ticks after 0xFFFFFFF0.
  EXPECT_TRUE(zel::TickAfter(5u, 0xFFFFFFF0u));
  EXPECT_FALSE(zel::TickAfter(0xFFFFFFF0u, 5u));
  EXPECT_FALSE(zel::TickAfter(7u, 7u));
}

TEST(Tick, SteppingClockMovesAtEveryReading) {
  zel::VirtualClock clock(0xFFFFFFFEu, 1);
  zel::ScopedTickSource use(&clock);
  EXPECT_EQ(zel::TickCount(), 0xFFFFFFFEu);
  EXPECT_EQ(zel::TickCount(), 0xFFFFFFFFu);
  EXPECT_EQ(zel::TickCount(), 0u);
}

}  // namespace
