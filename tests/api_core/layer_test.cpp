/*
 * Checks the defaults and client name of a device, the deadline arithmetic and the cancel callback
 * slot. Time comes from a virtual clock installed for one scope, so the deadline tests never wait
 * for real time. The cancel slot is global, so its test ends by clearing it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tick.h"
#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"
#include "link/zellayer.h"

namespace {

// The smallest device that can be instantiated: writes accept everything and reads deliver
// nothing.
struct Device : cZelDevice {
  ZelStatus Connect() override { return 0; }
  ZelStatus Answer() override { return 0; }
  ZelStatus Disconnect() override { return 0; }
  ZelStatus Flush() override { return 0; }
  int32_t Write(const void*, int32_t length, float, int32_t) override { return length; }
  int32_t Read(void*, int32_t, float) override { return 0; }
  int32_t TopLayerProvided() override { return ZEL_TOP_APDU_ONLY; }
};

TEST(Device, ClientNameKeepsFifteenCharacters) {
  Device d;
  EXPECT_STREQ(d.ClientName(), "");
  EXPECT_EQ(d.LayerNumber(), ZEL_LAYER_DEVICE);
  EXPECT_FALSE(d.IsSendOnly());
  EXPECT_TRUE(d.IsReliable());
  EXPECT_EQ(d.Test(), 0);
  d.SetClientName("ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(d.ClientName(), "ABCDEFGHIJKLMNO");
  // A shorter name must not leave the tail of the longer one behind.
  d.SetClientName("ab");
  EXPECT_STREQ(d.ClientName(), "ab");
  d.SetClientName(nullptr);
  EXPECT_STREQ(d.ClientName(), "");
}

TEST(Deadline, OnTheReplaceableClock) {
  const struct {
    uint32_t start;
  } cases[] = {{1000}, {0xFFFFF000u}};  // the second crosses the 32-bit wrap
  for (const auto& c : cases) {
    zel::VirtualClock clock(c.start);
    // Declared after the clock, so it is destroyed first and the tick source never points at a
    // dead clock.
    zel::ScopedTickSource use(&clock);
    uint32_t d = ZelDeadline(2.5f);
    EXPECT_EQ(d, c.start + 2500u);
    // 0.0004 s is 0.4 ms, which rounds to 0.
    EXPECT_EQ(ZelDeadline(0.0004f), c.start);  // rounded to the nearest millisecond
    EXPECT_FALSE(ZelDeadlinePassed(d));
    clock.Advance(2500);
    EXPECT_FALSE(ZelDeadlinePassed(d));  // only later than the deadline counts
    clock.Advance(1);
    EXPECT_TRUE(ZelDeadlinePassed(d));

    uint32_t now = ZelDeadline(0);
    EXPECT_FALSE(ZelDeadlinePassed(now));
    clock.Advance(1);
    EXPECT_TRUE(ZelDeadlinePassed(now));
  }
}

TEST(Deadline, BusyWaitEndsOnAMovingClock) {
  // The second argument makes this clock move without Advance; on a clock that stands still the
  // wait would not end.
  zel::VirtualClock clock(0, 7);
  zel::ScopedTickSource use(&clock);
  ZelBusyWait(0.1f);
  EXPECT_GT(clock.Peek(), 100u);
}

int Answer(void* user) { return *static_cast<int*>(user); }

TEST(Callbacks, CancelSlot) {
  EXPECT_EQ(ZelCheckCancel(), 0);
  int first = 1, second = 0;
  ZelSetCancelProc(Answer, &first);
  ZelSetCancelProc(Answer, &second);  // the last registration wins
  EXPECT_EQ(ZelCheckCancel(), 0);
  second = 1;
  EXPECT_EQ(ZelCheckCancel(), 1);
  // The slot holds a pointer to a local variable, so it must be emptied before the test returns.
  ZelSetCancelProc(nullptr, nullptr);
  EXPECT_EQ(ZelCheckCancel(), 0);
}

}  // namespace
