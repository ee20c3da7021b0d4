// The serial backend on pseudo-terminals: the COM map, opening, speeds, user-space time-outs on the
// virtual clock, and the signal table that stands in for a pty's modem lines.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eventually.h"
#include "pty_pair.h"
#include "serial_ports.h"
#include "tick.h"
#include "zelserial.h"

namespace {

using zeltest::PtyPair;

TEST(SerialDevicePath, MapsComNamesThroughTheDeviceMapOrTheDefaultDevice) {
  zeltest::ScopedRegistry reg;
  zeltest::MapComPort(3, "/dev/pts/7");
  zeltest::MapComPort(12, "/dev/ttyUSB0");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, zel::kSerialCommKey, &key), ERROR_SUCCESS);
  // In this map the device path is the value's name and the COM name is its data. The size passed
  // includes the terminating zero.
  const char lower[] = "com5";
  RegSetValueEx(key, "/dev/ttyACM1", 0, REG_SZ, reinterpret_cast<const BYTE*>(lower), sizeof lower);
  const char relative[] = "COM6";
  RegSetValueEx(key, "pts/9", 0, REG_SZ, reinterpret_cast<const BYTE*>(relative), sizeof relative);
  RegCloseKey(key);
  // The map lives in the registry file: read back after a fresh load.
  zel::RegistryReset();
  std::ifstream file(zel::RegistryPath());
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]"), std::string::npos) << text;

  // A number without a usable entry falls back to the ttyS device one lower, as 99 gives ttyS98,
  // because COM names count from 1. Numbers below 1 have no device.
  struct Case {
    int number;
    std::string path;
  } cases[] = {
      {3, "/dev/pts/7"},     {12, "/dev/ttyUSB0"}, {5, "/dev/ttyACM1"},  // names compared without case
      {6, "/dev/ttyS5"},                                                 // a path that is not absolute is ignored
      {1, "/dev/ttyS0"},     {99, "/dev/ttyS98"},  {0, ""},  {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(zel::SerialDevicePath(c.number), c.path) << c.number;
}

// The modem tests give COM3 a fresh terminal for every case; the earlier one, long closed (or by now
// another process's), sorts first here and must not be the one opened.
TEST(SerialDevicePath, ARemappedPortLeadsToItsNewDeviceOnly) {
  zeltest::ScopedRegistry reg;
  zeltest::MapComPort(3, "/dev/pts/12");
  zeltest::MapComPort(4, "/dev/pts/8");
  // Entries are keyed by device path, so mapping COM3 again must remove its old entry or two would
  // name the port. As text "/dev/pts/12" sorts before "/dev/pts/7", so a search in order would
  // meet the old one first.
  zeltest::MapComPort(3, "/dev/pts/7");
  EXPECT_EQ(zel::SerialDevicePath(3), "/dev/pts/7");
  EXPECT_EQ(zel::SerialDevicePath(4), "/dev/pts/8");
}

TEST(SerialOpen, SetsARawEightBitLineWithCtsFlowControlAndRaisesDtr) {
  PtyPair pty;
  int fd = zel::SerialOpen(pty.slavePath(), 19200);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  // CLOCAL makes the terminal driver ignore the carrier line, so the port can be used before any
  // call is up.
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(zel::SerialSpeed(fd), 19200);
  EXPECT_TRUE(zel::GetLineSignals(pty.slavePath()).dtr);
  EXPECT_EQ(zel::SerialClose(fd), 0);
  // The entry outlives the port, so what the close did can be read afterwards: DTR is down and one
  // drop has been counted.
  zel::LineSignals after = zel::GetLineSignals(pty.slavePath());
  EXPECT_FALSE(after.dtr);
  EXPECT_EQ(after.dtrDrops, 1);
  // A later pseudo-terminal may be given the same path and would inherit these signals if the
  // entry stayed.
  zel::ClearLineSignals(pty.slavePath());
}

TEST(SerialOpen, RefusesASecondOpenAMissingDeviceAndAFileThatIsNoTerminal) {
  PtyPair pty;
  int fd = zel::SerialOpen(pty.slavePath(), 0);
  ASSERT_GE(fd, 0);
  // A speed of 0 at opening stands for 9600, whereas SerialSetSpeed refuses 0.
  EXPECT_EQ(zel::SerialSpeed(fd), 9600);
  errno = 0;
  // The refused open must not disturb the first one, which is closed normally below.
  EXPECT_EQ(zel::SerialOpen(pty.slavePath(), 0), -1);
  EXPECT_EQ(errno, EBUSY);
  zel::SerialClose(fd);
  int again = zel::SerialOpen(pty.slavePath(), 0);
  EXPECT_GE(again, 0) << "a closed port opens again";
  zel::SerialClose(again);

  EXPECT_EQ(zel::SerialOpen("/nonexistent/ttyS0", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // mkstemp writes the name it chose into this array, so it cannot be a string literal. The file
  // exists and can be opened, which leaves its not being a terminal as the reason for the refusal.
  char tmpl[] = "/tmp/zelnotty.XXXXXX";
  int file = mkstemp(tmpl);
  ASSERT_GE(file, 0);
  close(file);
  EXPECT_EQ(zel::SerialOpen(tmpl, 0), -1);
  EXPECT_EQ(errno, ENOTTY);
  unlink(tmpl);
  zel::ClearLineSignals(pty.slavePath());
}

TEST(SerialSpeed, SetsStandardAndOddSpeedsAndRefusesZero) {
  PtyPair pty;
  int fd = zel::SerialOpen(pty.slavePath(), 9600);
  ASSERT_GE(fd, 0);
  // 28800 and 26400 have no constant of their own among the termios speeds, yet the exact number
  // has to be read back.
  for (uint32_t speed : {300u, 14400u, 28800u, 26400u, 115200u, 9600u}) {
    EXPECT_TRUE(zel::SerialSetSpeed(fd, speed)) << speed;
    EXPECT_EQ(zel::SerialSpeed(fd), static_cast<int32_t>(speed));
  }
  EXPECT_FALSE(zel::SerialSetSpeed(fd, 0));
  // A refused speed leaves the last accepted one in force, which is why the list ends with 9600.
  EXPECT_EQ(zel::SerialSpeed(fd), 9600);
  zel::SerialClose(fd);
  zel::ClearLineSignals(pty.slavePath());
}

TEST(SerialFlowControl, TurnsXonXoffAndCtsOnAndOffApart) {
  PtyPair pty;
  int fd = zel::SerialOpen(pty.slavePath(), 9600);
  ASSERT_GE(fd, 0);
  struct Case {
    bool xon, cts;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // The cases run on one open port, so each setting must also clear what the one before it left:
  // the third turns XON/XOFF off again and CTS on.
  for (const Case& c : cases) {
    ASSERT_TRUE(zel::SerialSetFlowControl(fd, c.xon, c.cts));
    termios t{};
    tcgetattr(fd, &t);
    // Both directions are switched together, so on means that both bits are set.
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xon);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.cts);
  }
  zel::SerialClose(fd);
  zel::ClearLineSignals(pty.slavePath());
}

class SerialTimed : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = zel::SerialOpen(pty_.slavePath(), 9600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    zel::SerialClose(fd_);
    zel::ClearLineSignals(pty_.slavePath());
  }
  // Writes at the far end and waits (in real time) until the bytes are queued at the port.
  void Send(const std::string& s) {
    // The queue must be empty beforehand, since the wait is for exactly this many bytes.
    ASSERT_EQ(write(pty_.master(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
    ASSERT_TRUE(zeltest::Eventually([&] { return zel::SerialInputQueued(fd_) == static_cast<int32_t>(s.size()); }));
  }

  PtyPair pty_;
  int fd_ = -1;
  zel::VirtualClock clock_{1000, 2};
  // Declared after the clock it points to, so it is destroyed first and the clock is not in use
  // when it goes away.
  zel::ScopedTickSource useClock_{&clock_};
};

TEST_F(SerialTimed, ReadTakesWhatIsQueuedAtOnce) {
  Send("abc");
  uint8_t buf[16];
  const uint32_t start = clock_.Peek();
  // The buffer asks for 16 bytes and 3 are there: the read ends once the line falls quiet after
  // the last byte and does not run to its total time-out, which for 16 bytes would be 260 ms.
  EXPECT_EQ(zel::SerialRead(fd_, buf, 16, {}), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
  EXPECT_LE(clock_.Peek() - start, 40u) << "only the 10 ms interval after the last byte is waited";
}

TEST_F(SerialTimed, ReadOfNothingEndsAfterTheTotalTimeOut) {
  uint8_t buf[16];
  // The total grows with the bytes wanted: 100 ms plus 10 ms for each, so 16 bytes give 260 and 1
  // byte gives 110.
  struct Case {
    int32_t wanted;
    uint32_t totalMs;
  } cases[] = {{16, 260}, {1, 110}};
  for (const Case& c : cases) {
    const uint32_t start = clock_.Peek();
    EXPECT_EQ(zel::SerialRead(fd_, buf, c.wanted, {}), 0);
    const uint32_t took = clock_.Peek() - start;
    EXPECT_GE(took, c.totalMs);
    EXPECT_LE(took, c.totalMs + 10);
  }
}

TEST_F(SerialTimed, ReadOfZeroBytesOrIntoNothingDoesNotTouchTheLine) {
  Send("x");
  uint8_t buf[4];
  EXPECT_EQ(zel::SerialRead(fd_, buf, 0, {}), 0);
  EXPECT_EQ(zel::SerialRead(fd_, nullptr, 4, {}), -1);
  EXPECT_EQ(zel::SerialRead(-1, buf, 4, {}), -1);
  // The byte sent at the start is still queued after all three calls, so none of them consumed
  // input. Asking for nothing is a plain 0, while a null buffer or a bad descriptor is -1.
  EXPECT_EQ(zel::SerialInputQueued(fd_), 1);
}

TEST_F(SerialTimed, WriteToALineNobodyReadsGivesUpAfterItsWait) {
  // Nobody reads the master, so the pty fills and the write stops at its wait.
  std::vector<uint8_t> big(1 << 20, 'x');
  const uint32_t start = clock_.Peek();
  // Giving up is not an error: the return value is the number of bytes the line did take, here
  // more than none and less than the full 1 MiB.
  int32_t n = zel::SerialWrite(fd_, big.data(), static_cast<int32_t>(big.size()), 1000);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(big.size()));
  EXPECT_GE(clock_.Peek() - start, 1000u);
  EXPECT_TRUE(zel::SerialPurge(fd_));
}

TEST_F(SerialTimed, SleepRunsOnTheReplaceableClock) {
  const uint32_t start = clock_.Peek();
  // The second passes on the virtual clock; the sleep may overshoot by up to 10 ms.
  zel::SleepTicks(1000);
  EXPECT_GE(clock_.Peek() - start, 1000u);
  EXPECT_LE(clock_.Peek() - start, 1010u);
}

TEST(LineSignals, APtyWithoutAnEntryHasCarrierAndFixturesSwitchIt) {
  PtyPair pty;
  int fd = zel::SerialOpen(pty.slavePath(), 9600);
  ASSERT_GE(fd, 0);
  int other = zel::SerialOpen(pty.slavePath(), 9600);
  EXPECT_EQ(other, -1);
  // Opening the port created an entry, so it is removed to reach the state without one.
  zel::ClearLineSignals(pty.slavePath());
  EXPECT_EQ(zel::SerialCarrier(fd), 1) << "no entry: carrier on";
  ASSERT_TRUE(zel::SetLineCarrier(pty.slavePath(), false));
  EXPECT_EQ(zel::SerialCarrier(fd), 0);
  ASSERT_TRUE(zel::SetLineCarrier(pty.slavePath(), true));
  EXPECT_EQ(zel::SerialCarrier(fd), 1);
  EXPECT_FALSE(zel::SetLineCarrier("/nonexistent/tty", true));

  EXPECT_TRUE(zel::SerialSetBreak(fd, true));
  EXPECT_TRUE(zel::SerialSetBreak(fd, false));
  EXPECT_TRUE(zel::SerialSetBreak(fd, true));
  // A break is counted when it goes from off to on. On, off, on, on therefore makes 2 and leaves
  // the break on.
  EXPECT_TRUE(zel::SerialSetBreak(fd, true)) << "a break already on is not a new one";
  zel::LineSignals s = zel::GetLineSignals(pty.slavePath());
  EXPECT_EQ(s.breaks, 2);
  EXPECT_TRUE(s.breakOn);

  // The table is kept per device: another descriptor of the same pty sees the same carrier.
  ASSERT_TRUE(zel::SetLineCarrier(pty.slavePath(), false));
  // The copy has another number but leads to the same terminal, so a table kept by descriptor
  // would miss the carrier just switched off.
  int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  EXPECT_EQ(zel::SerialCarrier(dup), 0);
  close(dup);
  zel::SerialClose(fd);
  zel::ClearLineSignals(pty.slavePath());
  EXPECT_EQ(zel::GetLineSignals(pty.slavePath()).breaks, 0);
}

}  // namespace
