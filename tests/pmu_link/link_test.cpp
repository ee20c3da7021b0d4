// The pager-unit link on a pseudo-terminal against a scripted far end, on the virtual clock: port
// states, command frames with their pacing and break, and block transfers in both directions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>

#include <string>
#include <vector>

#include "eventually.h"
#include "far_end.h"
#include "pmu/pmublocks.h"
#include "pmu/pmulink.h"

namespace {

using pmutest::After;
using pmutest::Block;
using pmutest::Cat;
using pmutest::LinkFixture;
using pmutest::Step;

// Checks the port, the command frames and the block transfers of the link while a scripted thread
// plays the pager unit on a pseudo-terminal. A test typically gives LinkFixture its steps, opens
// the port, makes one link call and compares the status, the buffer and the bytes the far end
// collected. Link state is shared by the whole process, so the fixture resets it before and after
// a test. Time is virtual, which keeps timeouts short; the far end reads in its own thread, so its
// record is awaited before it is compared.
constexpr uint8_t NAK = 0x15, ACK = 0x06, EOT = 0x04, CAN = 0x18, SOH = 0x01;

// A repeating run of 26 values from `first`. Runs from 'a' and from 'A' differ at every position,
// so swapped or repeated blocks show up in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 'a') {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i % 26);
  return v;
}

TEST(PmuPort, StatesTable) {
  LinkFixture f(5);
  // COM5 is a valid number with no device behind it, which separates 30001 from the 30066 of a
  // number out of range.
  zeltest::MapComPort(5, "/dev/pts/no-such-line");
  // The rows share one link state and depend on their order: first the calls on a closed port,
  // then the failed opens, then the open port, then closing it twice.
  struct Case {
    const char* what;
    uint32_t com;
    // A plain function pointer, so the lambdas in the rows can't capture anything and keep their
    // byte variable to themselves.
    PmuStatus (*call)();
    PmuStatus want;
  } cases[] = {
      {"closed: close", 1, PmuClosePort, 30084},
      {"closed: drain", 1, PmuDrainInput, 30084},
      {"closed: pending", 1, PmuInputPending, 30084},
      {"closed: frame", 1, [] { return PmuSendCommand("17"); }, 30084},
      {"closed: write", 1, [] { return PmuWriteByte(1); }, 30084},
      {"closed: read", 1, [] { uint8_t b; return PmuReadByte(&b); }, 30084},
      {"COM 10", 10, PmuOpenPort, 30066},
      {"COM 0", 0, PmuOpenPort, 30066},
      {"a COM without a device", 5, PmuOpenPort, 30001},
      {"open", 1, PmuOpenPort, 30000},
      {"open twice", 1, PmuOpenPort, 30065},
      {"open, nothing waiting", 1, PmuInputPending, 0},
      {"open, silent line", 1, [] { uint8_t b; return PmuReadByte(&b); }, 30076},
      {"close", 1, PmuClosePort, 30000},
      {"close twice", 1, PmuClosePort, 30084},
  };
  for (const Case& c : cases) {
    PmuSelectCom(c.com);
    EXPECT_EQ(c.call(), c.want) << c.what;
  }
}

TEST(PmuPort, OpensRawNineSixHundredWithoutFlowControl) {
  LinkFixture f(5);
  ASSERT_EQ(PmuOpenPort(), 30000u);
  // Terminal settings belong to the line and not to a descriptor, so a second descriptor reads
  // back what the link has set.
  int fd = open(f.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  // The character size is a field of several bits and has to be compared under its mask; the other
  // flags can be tested singly.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  EXPECT_TRUE(zel::GetLineSignals(f.Path()).dtr);
  fd = open(f.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(zel::SerialSpeed(fd), 9600);
  close(fd);
}

// Builds its own terminal pair because the master side must be closed in the middle of the test,
// while LinkFixture keeps its own open.
TEST(PmuPort, AFailedWriteIsReported) {
  zeltest::ScopedRegistry registry;
  PmuResetState();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  zeltest::MapComPort(1, ptsname(master));
  ASSERT_EQ(PmuOpenPort(), 30000u);
  // Without its far end the line takes no byte.
  close(master);
  EXPECT_EQ(PmuWriteByte(0x19), 30081u);
  EXPECT_EQ(PmuSendCommand("17"), 30081u);
  // No fixture cleans up here, and the port is still open; without the reset the next test would
  // inherit it.
  PmuResetState();
}

TEST(PmuPort, DrainStopsAfterItsLimitAndNotesTheNotificationByte) {
  LinkFixture f(5);
  // A flood that outlasts any drain: without a limit the drain would not return.
  std::vector<uint8_t> flood(1 << 20, 'x');
  // Placed near the front of the flood, so the drain passes it long before it reaches its limit.
  flood[10] = 0x0A;
  f.Script({{-1, flood}});
  ASSERT_EQ(PmuOpenPort(), 30000u);
  PmuSetNotifyByte(0x0A);
  // Waits until part of the flood has arrived; a drain of an empty line would prove nothing.
  ASSERT_TRUE(zeltest::Eventually([] { return PmuInputPending() == 1; }));
  EXPECT_EQ(PmuDrainInput(), 30000u);
  EXPECT_TRUE(PmuNotifySeen());
  // Input is waiting again after the drain, so it ended at its limit and not because the flood ran
  // out. The fixture's destructor can still stop the writer, whose loop checks the stop flag.
  EXPECT_TRUE(zeltest::Eventually([] { return PmuInputPending() == 1; }));
}

// A frame is 0x19, the two code digits, an optional 0x20 with the argument, and 0x19 again.
TEST(PmuFrame, BytesPacingAndBreakTable) {
  struct Case {
    const char* code;
    std::string arg;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"17", "", {0x19, '1', '7', 0x19}},
      {"16", "00a3", {0x19, '1', '6', 0x20, '0', '0', 'a', '3', 0x19}},
  };
  for (const Case& c : cases) {
    // One tick per clock reading keeps the virtual time fine enough for the tolerances below.
    LinkFixture f(1);
    // Without steps the far end answers nothing, but its thread still has to run to collect and
    // stamp the bytes.
    f.Script({});
    ASSERT_EQ(PmuOpenPort(), 30000u);
    const uint32_t start = f.Clock().Peek();
    PmuStatus s = c.arg.empty() ? PmuSendCommand(c.code)
                                : PmuSendCommand(c.code, {{c.arg.data(), static_cast<uint16_t>(c.arg.size())}});
    EXPECT_EQ(s, 30000u);
    ASSERT_TRUE(zeltest::Eventually([&] { return f.Got().size() == c.bytes.size(); })) << c.code;
    EXPECT_EQ(f.Got(), c.bytes) << c.code;
    // 300 ms, the 100 ms break and 100 ms after it, then 100 ms after each byte but the last.
    const uint32_t elapsed = f.Clock().Peek() - start;
    // The four bytes of "17" take 500 + 3 * 100 = 800 ms, the nine bytes of "16 00a3" 500 + 8 *
    // 100 = 1,300 ms.
    const uint32_t nominal = 500 + 100 * static_cast<uint32_t>(c.bytes.size() - 1);
    EXPECT_GE(elapsed, nominal) << c.code;
    EXPECT_LT(elapsed, nominal + 100) << c.code;
    // The far end sees the bytes apart; a byte in transit may be stamped a little late.
    std::vector<uint32_t> at = f.ArrivalTicks();
    EXPECT_GE(at[0] - start, 500u) << c.code;
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], 80u) << c.code << " byte " << i;
      EXPECT_LT(at[i] - at[i - 1], 180u) << c.code << " byte " << i;
    }
    zel::LineSignals sig = zel::GetLineSignals(f.Path());
    // Exactly one break was sent, and it has been released again.
    EXPECT_EQ(sig.breaks, 1) << c.code;
    EXPECT_FALSE(sig.breakOn) << c.code;
  }
}

TEST(PmuFrame, AnswersTable) {
  struct Case {
    std::vector<uint8_t> answer;
    PmuStatus want;
  } cases[] = {{{EOT}, 30000}, {{NAK}, 30008}, {{'?'}, 30047}, {{}, 30076}};
  for (const Case& c : cases) {
    LinkFixture f(20);
    // The 0x19 that opens the frame uses up an empty step, so the answer waits for the closing
    // 0x19 and doesn't arrive in the middle of the command.
    f.Script({{0x19, {}}, {0x19, c.answer}});
    ASSERT_EQ(PmuOpenPort(), 30000u);
    // The last argument is the status the caller wants for a NAK. EOT means success, another byte
    // gives 30047 and silence 30076, whatever the caller passed.
    EXPECT_EQ(PmuCommandAnswer("04", {{"0", 1}}, 30008), c.want);
  }
}

// One transfer to receive. An empty `client` leaves the sent bytes unchecked, and `data` counts
// only when the transfer succeeds or is stopped by the block function.
struct ReceiveCase {
  const char* what;
  std::vector<Step> script;
  size_t capacity;
  PmuStatus want;
  std::vector<uint8_t> data;    // what the buffer holds
  std::vector<uint8_t> client;  // what the client sent, when checked
  int cancelAt = -1;            // the block function stops at this block
};

// The client opens with NAK, acknowledges each accepted block and the final EOT with ACK, and
// repeats NAK for a refused or missing block. Four fruitless tries end the transfer: 30021 if
// nothing came at all, 30076 if a block broke off, 30044 if the blocks were wrong. With a capacity
// of 200, block 1 fills 128 bytes and only 72 of block 2 are kept.
TEST(PmuReceive, Table) {
  const auto a = Bytes(128, 'a'), b = Bytes(128, 'A');
  const auto big = Bytes(1024, 'k');
  // A complete block of 132 bytes; the rows on silence send its first 40, three bytes of header
  // and 37 of data, so the client is left waiting inside the data.
  const auto cut = Block(1, a);
  ReceiveCase cases[] = {
      {"two blocks and EOT", {{NAK, Block(1, a)}, {ACK, Block(2, b)}, {ACK, {EOT}}}, 512, 30000, Cat({a, b}),
       {NAK, ACK, ACK, ACK}},
      {"a 1,024-byte block with its two-byte trailer", {{NAK, Block(1, big, 0x02)}, {ACK, {EOT}}}, 2048, 30000, big,
       {NAK, ACK, ACK}},
      {"block 2 when 1 is due is refused and dropped",
       {{NAK, Block(2, b)}, {NAK, Block(1, a)}, {ACK, {EOT}}}, 512, 30000, a, {NAK, NAK, ACK, ACK}},
      {"stray bytes before a block start are ignored", {{NAK, Cat({{'z', 'z'}, Block(1, a)})}, {ACK, {EOT}}}, 512,
       30000, a, {}},
      {"beyond the capacity bytes are dropped", {{NAK, Block(1, a)}, {ACK, Block(2, b)}, {ACK, {EOT}}}, 200, 30000,
       Cat({a, std::vector<uint8_t>(b.begin(), b.begin() + 72)}), {}},
      {"only wrong blocks use up the retries",
       {{NAK, Block(3, a)}, {NAK, Block(3, a)}, {NAK, Block(3, a)}, {NAK, Block(3, a)}}, 512, 30044, {},
       {NAK, NAK, NAK, NAK}},
      {"silence at the start", {}, 512, 30021, {}, {NAK, NAK, NAK, NAK}},
      {"silence within a block", {{NAK, std::vector<uint8_t>(cut.begin(), cut.begin() + 40)},
        {NAK, std::vector<uint8_t>(cut.begin(), cut.begin() + 40)},
        {NAK, std::vector<uint8_t>(cut.begin(), cut.begin() + 40)},
        {NAK, std::vector<uint8_t>(cut.begin(), cut.begin() + 40)}}, 512,
       30076, {}, {NAK, NAK, NAK, NAK}},
      {"a block function that stops sends CAN", {{NAK, Block(1, a)}, {ACK, Block(2, b)}}, 512, 30080, Cat({a, b}),
       {NAK, ACK, CAN}, 1},
  };
  for (ReceiveCase& c : cases) {
    LinkFixture f(20);
    f.Script(c.script);
    ASSERT_EQ(PmuOpenPort(), 30000u);
    std::vector<uint8_t> buf(c.capacity);
    size_t size = buf.size();
    int blocks = 0;
    PmuBlockFn fn = [&](uint8_t*, size_t&, size_t, uint32_t counter) {
      EXPECT_EQ(counter, static_cast<uint32_t>(blocks));
      // Zero stops the transfer. With cancelAt 1 the second call returns 0, by which time block 2
      // is already in the buffer; the default -1 matches no call.
      return blocks++ == c.cancelAt ? 0 : 1;
    };
    EXPECT_EQ(PmuReceiveBlocks(buf.data(), &size, nullptr, fn), c.want) << c.what;
    if (c.want == 30000 || c.cancelAt >= 0) {
      buf.resize(size);
      EXPECT_EQ(buf, c.data) << c.what;
    }
    if (!c.client.empty()) {
      // Waits for at least the expected number of bytes, then compares exactly, so surplus bytes
      // that have arrived also fail.
      ASSERT_TRUE(zeltest::Eventually([&] { return f.Got().size() >= c.client.size(); })) << c.what;
      EXPECT_EQ(f.Got(), c.client) << c.what;
    }
  }
}

TEST(PmuReceive, BlockNumbersRunFrom255ToOne) {
  LinkFixture f(20);
  std::vector<Step> script{{NAK, Block(1, Bytes(128))}};
  // The 256th block is numbered 1 again. Number 0 is skipped, unlike in a plain eight-bit wrap.
  for (int n = 2; n <= 256; ++n) script.push_back({ACK, Block(static_cast<uint8_t>(n == 256 ? 1 : n), Bytes(128))});
  script.push_back({ACK, {EOT}});
  f.Script(script);
  ASSERT_EQ(PmuOpenPort(), 30000u);
  std::vector<uint8_t> buf(256 * 128 + 10);
  size_t size = buf.size();
  EXPECT_EQ(PmuReceiveBlocks(buf.data(), &size), 30000u);
  EXPECT_EQ(size, 256u * 128);
  std::vector<uint8_t> got = f.Got();
  // The single NAK is the one that starts the transfer; a second would mean that the step from 255
  // to 1 was refused.
  EXPECT_EQ(std::count(got.begin(), got.end(), NAK), 1);
}

TEST(PmuReceive, AStreamRunningFarPastTheCapacityIsCancelled) {
  LinkFixture f(20);
  std::vector<Step> script{{NAK, Block(1, Bytes(128))}};
  // After block k, 128k - 16 bytes have been dropped: 1,008 after block 8 and 1,136 after block 9,
  // which is answered with CAN. Forty blocks leave plenty beyond that point.
  for (int n = 2; n <= 40; ++n) script.push_back({ACK, Block(static_cast<uint8_t>(n), Bytes(128))});
  f.Script(script);
  ASSERT_EQ(PmuOpenPort(), 30000u);
  std::vector<uint8_t> buf(16);
  size_t size = buf.size();
  EXPECT_EQ(PmuReceiveBlocks(buf.data(), &size), 30082u);
  EXPECT_EQ(size, 16u);
  ASSERT_TRUE(zeltest::Eventually([&] { return !f.Got().empty() && f.Got().back() == CAN; }));
  // 16 kept, 1,024 dropped is the last block that is still acknowledged.
  std::vector<uint8_t> got = f.Got();
  EXPECT_EQ(std::count(got.begin(), got.end(), ACK), 8);
}

TEST(PmuReceive, TheHeaderTakesTheFirstBytesOfTheFirstBlock) {
  LinkFixture f(20);
  auto data = Bytes(128);
  f.Script({{NAK, Block(1, data)}, {ACK, Block(2, data)}, {ACK, {EOT}}});
  ASSERT_EQ(PmuOpenPort(), 30000u);
  std::vector<uint8_t> buf(512);
  uint8_t header[kPmuHeaderSize];
  size_t size = buf.size();
  ASSERT_EQ(PmuReceiveBlocks(buf.data(), &size, header), 30000u);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 21), std::vector<uint8_t>(data.begin(), data.begin() + 21));
  // Only the first block gives up 21 bytes: 107 of its data and all 128 of the second make 235.
  EXPECT_EQ(size, 256u - 21);
  EXPECT_EQ(buf[0], data[21]);
}

// One transfer to send. `confirmed` is the data the far end acknowledged, while `blocksSent` also
// counts repeated blocks, so the two needn't agree.
struct SendCase {
  const char* what;
  std::vector<Step> script;
  size_t length;
  PmuStatus want;
  size_t confirmed;
  size_t blocksSent;
  bool eot;
  int cancelAt = -1;
};

// The client waits for a NAK, sends a block and goes on only after an ACK. A NAK repeats the block
// up to four sendings in all; silence doesn't repeat it and ends the transfer, with 30021 for
// block 1 and 30076 for a later one. No step answers the closing EOT, and the send still succeeds.
TEST(PmuSend, Table) {
  SendCase cases[] = {
      {"300 bytes as three blocks, then EOT",
       {{-1, {NAK}}, After(132, {ACK}), After(132, {ACK}), After(132, {ACK})}, 300, 30000, 300, 3, true},
      {"bytes before the first NAK are ignored", {{-1, {'x', ACK, NAK}}, After(132, {ACK})}, 20, 30000, 20, 1, true},
      {"a NAK sends the block again", {{-1, {NAK}}, After(132, {NAK}), After(132, {ACK})}, 20, 30000, 20, 2, true},
      {"four NAKs", {{-1, {NAK}}, After(132, {NAK}), After(132, {NAK}), After(132, {NAK}), After(132, {NAK})}, 20,
       30044, 0, 4, false},
      {"no NAK", {}, 20, 30021, 0, 0, false},
      {"block 1 unanswered", {{-1, {NAK}}}, 200, 30021, 0, 1, false},
      {"block 2 unanswered", {{-1, {NAK}}, After(132, {ACK})}, 200, 30076, 128, 2, false},
      {"a progress that stops ends with EOT", {{-1, {NAK}}, After(132, {ACK})}, 200, 30080, 128, 1, true, 0},
  };
  for (SendCase& c : cases) {
    LinkFixture f(20);
    f.Script(c.script);
    ASSERT_EQ(PmuOpenPort(), 30000u);
    std::vector<uint8_t> data = Bytes(c.length);
    size_t length = data.size();
    std::vector<size_t> reported;
    PmuSendFn progress = [&](const uint8_t*, size_t confirmed, size_t total, uint32_t counter) {
      EXPECT_EQ(total, c.length);
      EXPECT_EQ(counter, reported.size());
      reported.push_back(confirmed);
      // Returning 0 on the first call stops after block 1 is confirmed: 128 bytes count, and EOT
      // takes the place of block 2.
      return static_cast<int>(counter) == c.cancelAt ? 0 : 1;
    };
    EXPECT_EQ(PmuSendBlocks(data.data(), &length, progress), c.want) << c.what;
    // The length goes in as the size of the data and comes back as the part confirmed, also when
    // the transfer fails.
    EXPECT_EQ(length, c.confirmed) << c.what;
    // A block takes 3 + 128 + 1 = 132 bytes, so three blocks and the EOT make 397.
    const size_t expected = c.blocksSent * 132 + (c.eot ? 1 : 0);
    ASSERT_TRUE(zeltest::Eventually([&] { return f.Got().size() >= expected; })) << c.what;
    std::vector<uint8_t> got = f.Got();
    ASSERT_EQ(got.size(), expected) << c.what;
    if (c.eot) {
      EXPECT_EQ(got.back(), EOT) << c.what;
    }
    // Every block: SOH, number, complement, 128 bytes (zeros after the data), the 8-bit sum.
    uint8_t number = 0;
    for (size_t k = 0; k < c.blocksSent; ++k) {
      const uint8_t* blk = &got[k * 132];
      EXPECT_EQ(blk[0], SOH) << c.what;
      EXPECT_EQ(static_cast<uint8_t>(blk[1] + blk[2]), 0xFF) << c.what;
      uint8_t sum = 0;
      for (int i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + blk[3 + i]);
      EXPECT_EQ(blk[131], sum) << c.what;
      // Not strictly rising, since a repeated block keeps its number.
      EXPECT_GE(blk[1], number) << c.what;
      number = blk[1];
      // The place in the data follows from the block number and not from k, so a repeated block is
      // checked against the same bytes. Of 300 bytes, block 3 starts at 256, carries 44 and is
      // filled with 84 zeros.
      const size_t offset = (blk[1] - 1) * 128u;
      for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(blk[3 + i], offset + i < data.size() ? data[offset + i] : 0) << c.what << " byte " << i;
    }
  }
}

}  // namespace
