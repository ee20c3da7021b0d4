// The serial cable device on a pseudo-terminal: opening, events, reads without a deadline, writes in
// passes, and the end-to-end dialogue with the simulated service straight on the cable.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "device_fixture.h"
#include "devices/zelserialcable.h"
#include "eventually.h"
#include "pty_pair.h"

namespace {

class SerialCable : public zeltest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    zeltest::MapComPort(kCom, pty_.slavePath());
    cable_.ComNumber = kCom;
  }
  void TearDown() override {
    zel::ClearLineSignals(pty_.slavePath());
    DeviceTest::TearDown();
  }
  speed_t LineSpeed() {
    termios t{};
    tcgetattr(pty_.master(), &t);
    return cfgetospeed(&t);
  }

  zeltest::PtyPair pty_;
  cZelSerial cable_;
};

TEST_F(SerialCable, OpensAtNineSixHundredWithEventsThreeAndFour) {
  ASSERT_EQ(cable_.Connect(), ZEL_OK);
  EXPECT_EQ(cable_.State(), ZEL_CALLING);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_PORT_OPENED, ZEL_EV_CONNECTED}));
  EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(cable_.Connect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(cable_.Answer(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(cable_.Test(), ZEL_OK);
  EXPECT_EQ(cable_.Disconnect(), ZEL_OK);
  EXPECT_EQ(cable_.Disconnect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(cable_.Read(nullptr, 1, 0), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(cable_.Write("x", 1, 0, 0), ZEL_NOT_INITIALIZED);
  cable_.SetBaudRate(19200);
  ASSERT_EQ(cable_.Answer(), ZEL_OK);
  EXPECT_EQ(cable_.State(), ZEL_ANSWERING);
  EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B19200));
}

TEST_F(SerialCable, AnUnmappedPortFailsToOpenWithoutTheConnectedEvent) {
  cZelSerial missing;
  zeltest::MapComPort(9, "/nonexistent/tty9");
  missing.ComNumber = 9;
  EXPECT_EQ(missing.Connect(), ZEL_CANNOT_OPEN_DEVICE);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_PORT_OPENED}));
  EXPECT_EQ(missing.Test(), ZEL_CANNOT_OPEN_DEVICE);
  EXPECT_EQ(missing.State(), ZEL_CLOSED);
}

TEST_F(SerialCable, ReadWithoutDeadlineWaitsForTheFirstByteThenStopsAtSilence) {
  ASSERT_EQ(cable_.Connect(), ZEL_OK);
  // The reader's cancel polls tell the far end that it waited on, past the deadline, before bytes came.
  std::atomic<int> waits{0};
  cancel_ = [&] {
    ++waits;
    return false;
  };
  std::thread far([&] {
    clock_.Advance(5000);  // well past anything a deadline would allow
    const int before = waits.load();
    EXPECT_TRUE(zeltest::Eventually([&] { return waits.load() > before + 1; }));
    write(pty_.master(), "hello", 5);
  });
  char buf[64];
  EXPECT_EQ(cable_.Read(buf, sizeof buf, -1.0f), 5);
  far.join();
  cancel_ = nullptr;
  EXPECT_EQ(std::string(buf, 5), "hello");
  int polls = 0;
  cancel_ = [&] { return ++polls > 20; };
  EXPECT_EQ(cable_.Read(buf, sizeof buf, -1.0f), ZEL_USER_CANCEL);
  cancel_ = nullptr;
  EXPECT_EQ(cable_.Read(buf, sizeof buf, 0.5f), 0);
}

TEST_F(SerialCable, WriteMakesOnePortWriteAPassAndMeetsTheDeadline) {
  ASSERT_EQ(cable_.Connect(), ZEL_OK);
  std::string page(3000, 'x');
  EXPECT_EQ(cable_.Write(page.data(), 3000, 0, 1), 1024) << "zero seconds: one pass, one write of the limit";
  EXPECT_EQ(cable_.Write(page.data(), 3000, 2.0f, 1), 3000);
  // Nobody reads the far end: the deadline and the cancel are still met.
  std::string flood(1 << 20, 'f');
  int32_t n = cable_.Write(flood.data(), static_cast<int32_t>(flood.size()), 3.0f, 1);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(flood.size()));
  cancel_ = [] { return true; };
  EXPECT_EQ(cable_.Write(flood.data(), static_cast<int32_t>(flood.size()), 30.0f, 1), ZEL_USER_CANCEL);
}

}  // namespace
