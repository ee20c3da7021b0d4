// The COM port functions on pseudo-terminals: opening by number, the trace file, reads and writes
// under their time-outs and limits, carrier waits and speeds, on the virtual clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "devices/zelcomport.h"
#include "eventually.h"
#include "pty_pair.h"

namespace {

// Tests act as the device at the far end: they write and read the master side of a pseudo-terminal
// while the ComPort functions work on the slave side, reached through a mapped port number. SetUp
// maps the number before a test opens it, and a test opens and closes port_ itself, as a port in
// use can't be opened twice. Waits are measured as differences of the virtual clock, so the limits
// in the checks are virtual milliseconds and not real run time.
class ComPortTest : public zeltest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    zeltest::MapComPort(kCom, pty_.slavePath());
  }
  void TearDown() override {
    // Line signals are set by device path, and the system reuses pseudo-terminal names, so a
    // carrier state left behind could reach a later test.
    zel::ClearLineSignals(pty_.slavePath());
    DeviceTest::TearDown();
  }
  // port_ must be open, since the wait looks at its handle. Returning once the bytes are queued
  // lets the next read find them whole. The wait counts everything in the queue, so bytes left
  // from before would end it early.
  void Send(const std::string& s) {
    ASSERT_EQ(write(pty_.master(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
    ASSERT_TRUE(zeltest::Eventually([&] { return zel::SerialInputQueued(port_->handle) >= static_cast<int32_t>(s.size()); }));
  }
  // The loop ends when read gives zero or an error, so on an open line it depends on a master that
  // doesn't block when nothing is left.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (;;) {
      ssize_t n = read(pty_.master(), buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  uint32_t Elapsed(uint32_t since) const { return clock_.Peek() - since; }

  zeltest::PtyPair pty_;
  ComPort* port_ = nullptr;
};

TEST_F(ComPortTest, OpensOnlyNumbersOneToNinetyNineWithTheDefaultsFilledIn) {
  EXPECT_EQ(ComOpen(0, 0, 0, 0), nullptr);
  EXPECT_EQ(ComOpen(100, 0, 0, 0), nullptr);
  zeltest::MapComPort(7, "/nonexistent/tty7");
  EXPECT_EQ(ComOpen(7, 0, 0, 0), nullptr);
  port_ = ComOpen(kCom, 0, -5, 0);
  ASSERT_NE(port_, nullptr);
  EXPECT_EQ(port_->readLimit, 1024);
  EXPECT_EQ(port_->writeLimit, 1024);
  EXPECT_EQ(zel::SerialSpeed(port_->handle), 9600);
  EXPECT_EQ(ComOpen(kCom, 0, 0, 0), nullptr) << "opened for one user at a time";
  EXPECT_EQ(ComClose(port_), 0);
  EXPECT_EQ(ComClose(nullptr), 0);
}

TEST_F(ComPortTest, TracesIntoAnExistingPortLogOnlyAndClosingAnyPortEndsTracingForAll) {
  port_ = ComOpen(kCom, 0, 0, 0);
  ASSERT_NE(port_, nullptr);
  ComWrite(port_, "ab", 2, 1.0f);
  ComClose(port_);
  struct stat st{};
  EXPECT_NE(stat("port.log", &st), 0) << "no trace file is created";

  // The stream is a temporary and is closed at the end of the statement, so the text is on file
  // before the port opens and empties it.
  std::ofstream("port.log") << "old content\n";
  zeltest::PtyPair second;
  zeltest::MapComPort(4, second.slavePath());
  port_ = ComOpen(kCom, 0, 0, 0);
  ComPort* other = ComOpen(4, 0, 0, 0);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(ComWrite(port_, "ATZ\r", 4, 1.0f), 4);
  Send("OK");
  char buf[8];
  EXPECT_EQ(ComRead(port_, buf, 8), 2);
  ComClose(port_);
  const std::string afterFirst = FileText("port.log");
  EXPECT_EQ(afterFirst.find("old content"), std::string::npos) << "emptied at open";
  // Bytes are traced in hex, padded with a blank to two places: "ATZ\r" gives 41 54 5a and then
  // the carriage return as a blank and d, hence the two spaces.
  EXPECT_NE(afterFirst.find(" S  41 54 5a  d "), std::string::npos) << afterFirst;
  EXPECT_NE(afterFirst.find(" R  4f 4b "), std::string::npos) << afterFirst;
  ComWrite(other, "late", 4, 1.0f);
  EXPECT_EQ(FileText("port.log"), afterFirst) << "the other port no longer writes to the closed file";
  ComClose(other);

  // A record that was never set up (a telephony device without a call) ends nobody's trace.
  port_ = ComOpen(kCom, 0, 0, 0);
  ComPort idle;
  EXPECT_EQ(ComDetach(&idle), 0);
  ComWrite(port_, "on", 2, 1.0f);
  ComClose(port_);
  EXPECT_NE(FileText("port.log").find(" S  6f 6e "), std::string::npos);
  zel::ClearLineSignals(second.slavePath());
}

TEST_F(ComPortTest, ReadTakesWhatIsQueuedOrWaitsItsTimeOut) {
  port_ = ComOpen(kCom, 0, 0, 0);
  Send("abc");
  char buf[16];
  uint32_t start = clock_.Peek();
  EXPECT_EQ(ComRead(port_, buf, 16), 3);
  EXPECT_LT(Elapsed(start), 50u);
  start = clock_.Peek();
  EXPECT_EQ(ComRead(port_, buf, 16), 0);
  EXPECT_GE(Elapsed(start), 260u);
  EXPECT_LT(Elapsed(start), 300u);
  // A large read waits at most a second.
  std::vector<char> big(2048);
  ComPort* wide = port_;
  wide->readLimit = 2048;
  start = clock_.Peek();
  EXPECT_EQ(ComRead(wide, big.data(), 2048), 0);
  EXPECT_GE(Elapsed(start), 1000u);
  EXPECT_LT(Elapsed(start), 1050u);
  EXPECT_EQ(ComRead(nullptr, buf, 1), -1);
  ComClose(port_);
}

TEST_F(ComPortTest, ReadOnAPortThatCannotBeQueriedGivesNothingNeverANegativeCount) {
  ComPort dead;  // no descriptor: every query fails
  char buf[4];
  // A failed query reads as 0 bytes, while a null port gives -1, so a caller can't tell a dead
  // port from a silent one by ComRead alone.
  EXPECT_EQ(ComRead(&dead, buf, 4), 0);
  EXPECT_EQ(ComOutputPending(&dead), -1);
  EXPECT_EQ(ComWrite(&dead, "x", 1, 0.1f), -1);
  EXPECT_EQ(ComWriteSome(&dead, "x", 1), -1);
  EXPECT_EQ(ComDrain(&dead, 0.1f), -1);
}

TEST_F(ComPortTest, WriteQueuesUnderTheLimitUntilDoneOrTheDeadline) {
  port_ = ComOpen(kCom, 0, 1024, 0);
  std::string page(3000, 'p');
  // 3000 bytes under a limit of 1024 take at least three writes, such as 1024, 1024 and 952, and
  // the call returns their sum.
  EXPECT_EQ(ComWrite(port_, page.data(), 3000, 5.0f), 3000);
  EXPECT_EQ(Drain(), page);
  EXPECT_EQ(ComWrite(port_, page.data(), 0, 1.0f), 0);
  EXPECT_EQ(ComWrite(port_, nullptr, 3, 1.0f), -1);
  EXPECT_EQ(ComWriteSome(port_, page.data(), 3000), 1024) << "one write of at most the limit";
  Drain();
  // Nobody reads: the line fills and the deadline ends the write.
  std::vector<char> flood(1 << 20, 'f');
  const uint32_t start = clock_.Peek();
  int32_t n = ComWrite(port_, flood.data(), static_cast<int32_t>(flood.size()), 2.0f);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(flood.size()));
  EXPECT_GE(Elapsed(start), 2000u);
  EXPECT_EQ(ComPurge(port_), 0);
  ComClose(port_);
}

TEST_F(ComPortTest, CarrierWaitsTestOnceASecond) {
  port_ = ComOpen(kCom, 0, 0, 0);
  // With 0 seconds the carrier is tested at once. With 5 seconds the first test comes after a full
  // second, so a carrier already present still costs 1000 ms, and a missing one is reported after
  // five steps, at 5000 ms.
  struct Case {
    bool carrier;
    float seconds;
    int32_t result;
    uint32_t minMs, maxMs;
  } cases[] = {
      {true, 0.0f, 0, 0, 20},        {false, 0.0f, -1, 0, 20},
      {true, 5.0f, 0, 1000, 1020},   {false, 5.0f, -1, 5000, 5050},
  };
  for (const Case& c : cases) {
    zel::SetLineCarrier(pty_.slavePath(), c.carrier);
    const uint32_t start = clock_.Peek();
    EXPECT_EQ(ComWaitCarrier(port_, c.seconds), c.result) << c.carrier << " " << c.seconds;
    EXPECT_GE(Elapsed(start), c.minMs) << c.carrier << " " << c.seconds;
    EXPECT_LE(Elapsed(start), c.maxMs) << c.carrier << " " << c.seconds;
  }
  EXPECT_EQ(ComWaitCarrier(nullptr, 0), -1);
  ComClose(port_);
}

TEST_F(ComPortTest, SpeedAndFlowControlChangeOnlyWhenAsked) {
  port_ = ComOpen(kCom, 0, 0, 19200);
  EXPECT_EQ(ComSetBaud(port_, 19200), 19200);
  EXPECT_EQ(ComSetBaud(port_, 28800), 28800);
  // Zero picks the default speed in ComOpen but is an error here.
  EXPECT_EQ(ComSetBaud(port_, 0), -1);
  EXPECT_EQ(ComSetBaud(nullptr, 9600), -1);
  // Mode 2 is RTS/CTS and mode 1 is XON/XOFF; choosing one has to clear the other.
  EXPECT_EQ(ComSetFlowControl(port_, 2), 0);
  termios t{};
  tcgetattr(port_->handle, &t);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_EQ(ComSetFlowControl(port_, 1), 0);
  tcgetattr(port_->handle, &t);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_EQ(ComOutputPending(port_), 0);
  ComClose(port_);
}

TEST_F(ComPortTest, FlushInputEndsOnQuietOrAfterFourKilobytes) {
  port_ = ComOpen(kCom, 0, 0, 0);
  Send("noise");
  uint32_t start = clock_.Peek();
  ComFlushInput(port_);
  EXPECT_EQ(zel::SerialInputQueued(port_->handle), 0);
  EXPECT_GE(Elapsed(start), 200u);
  // A line that never goes quiet: the flush still returns.
  std::atomic<bool> stop{false};
  // The writer yields when the line is full and keeps the input from falling quiet, so the flush
  // has to end by its byte limit.
  std::thread chatter([&] {
    while (!stop) {
      if (write(pty_.master(), "n", 1) != 1) std::this_thread::yield();
    }
  });
  ComFlushInput(port_);
  stop = true;
  chatter.join();
  ComFlushInput(nullptr);
  ComClose(port_);
}

}  // namespace
