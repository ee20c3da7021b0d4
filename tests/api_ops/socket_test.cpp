// The TCP device against a plain listening socket on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "cancel_after.h"
#include "tick.h"
#include "link/zelcallbacks.h"
#include "link/zelsocket.h"

namespace {

using zeltest::CancelAfter;

// A listening socket on 127.0.0.1 with a port of the system's choice, its address in a; -1 on failure.
int ListenOnLoopback(int backlog, sockaddr_in& a) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Plays the far end for one connection, on the test's own thread. The kernel completes the
// handshake and queues the connection before Accept is called, so a test can call Connect first
// and Accept afterwards without a second thread.
class Listener {
 public:
  Listener() {
    sockaddr_in a{};
    fd_ = ListenOnLoopback(4, a);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  uint16_t Port() const { return port_; }
  int Accept() { return peer_ = accept(fd_, nullptr, nullptr); }
  // TCP may deliver the bytes in pieces, so this loops until n have come. A close or an error
  // gives a shorter result; an open connection with too few bytes sent blocks it.
  std::vector<uint8_t> ReadExactly(size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(peer_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising SIGPIPE,
  // which would end the test process.
  void Send(const std::vector<uint8_t>& b) { send(peer_, b.data(), b.size(), MSG_NOSIGNAL); }
  // Keeps the accepted end's window small, so that a writer that is never read from soon has to wait.
  void ShrinkPeerReceiveBuffer() {
    int size = 4096;
    setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

// Answers 1 after a few polls in a row that come a wait slice apart, that is, once the device is
// waiting; the writer's own check between buffers comes at once and does not count.
struct CancelWhenWaiting {
  static constexpr int kAnswerAfter = 3;
  int waitingPolls = 0;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  static int Proc(void* user) {
    auto* c = static_cast<CancelWhenWaiting*>(user);
    auto now = std::chrono::steady_clock::now();
    // A gap of at least 25 ms counts as a wait and a shorter one starts the count again: gaps of
    // 30, 30 and 1 ms give 1, 2, 0, while three of 30 ms reach 3 and cancel.
    c->waitingPolls = now - c->last >= std::chrono::milliseconds(25) ? c->waitingPolls + 1 : 0;
    c->last = now;
    return c->waitingPolls >= kAnswerAfter;
  }
};

// Starts each test with dev connected and accepted. The hello is switched off so that the stream
// carries only the bytes a test writes itself.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev.SendHello = 0;
    ASSERT_EQ(dev.Connect(), 0);
    ASSERT_GE(srv.Accept(), 0);
  }
  // The callback stays set after a test body ends, but its user data is a local of that body, so
  // it has to be cleared here.
  void TearDown() override { ZelSetCancelProc(nullptr, nullptr); }
  Listener srv;
  cZelSocket dev{"127.0.0.1", srv.Port()};
};

TEST(SocketHello, BytesForNameAndAddress) {
  uint8_t out[48];
  int n = cZelSocket::BuildHello(out, "ABC", "10.1.2.3", false);
  // The third byte, 0x16, is 22: the message's 24 bytes less the first two. The name follows its
  // length, 3; the address follows a kind byte and its length, 8.
  std::vector<uint8_t> want = {0xAA, 0x55, 0x16, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x04, 0x03,
                               'A' ^ kZelHelloNameMask, 'B' ^ kZelHelloNameMask, 'C' ^ kZelHelloNameMask,
                               0x01, 0x08, '1', '0', '.', '1', '.', '2', '.', '3'};
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), want);
  n = cZelSocket::BuildHello(out, "", "98", true);
  // With an empty name, 11 fixed bytes are followed by kind, length and the two characters of
  // "98", 15 in all, so the third byte is 13. The last argument changes the kind from 0x01 to
  // 0x02.
  EXPECT_EQ(n, 15);
  EXPECT_EQ(out[2], 13);
  EXPECT_EQ(out[11], 0x02);
}

TEST(SocketHello, SentFirstOnConnectWithLoopbackAddress) {
  Listener srv;
  cZelSocket dev("127.0.0.1", srv.Port());
  dev.SetClientName("tolvar3");
  dev.SendHello = 1;
  ASSERT_EQ(dev.Connect(), 0);
  ASSERT_GE(srv.Accept(), 0);
  // The hello is 11 fixed bytes, 7 of name, 2 before the address and 9 of address; if fewer were
  // sent, this read would block.
  auto got = srv.ReadExactly(2 + 7 + 9 + 11);
  uint8_t want[48];
  int n = cZelSocket::BuildHello(want, "tolvar3", "127.0.0.1", false);
  EXPECT_EQ(got, std::vector<uint8_t>(want, want + n));
  EXPECT_EQ(dev.Disconnect(), 0);
}

TEST(SocketConnect, FailuresGiveTheirCodes) {
  // An unresolvable host must not fall back to 0.0.0.0 (the local host on this platform).
  Listener srv;
  // The port is that of a live listener, so a fallback to the local host would connect and give 0
  // instead of the expected code.
  struct Case {
    const char* host;
    uint16_t port;
    ZelStatus want;
  } cases[] = {
      {"10.0.0.x.invalid", srv.Port(), ZEL_SOCKET_CONNECT},
      {"999.1.1.1", srv.Port(), ZEL_SOCKET_CONNECT},
      {"0.0.0.0", srv.Port(), ZEL_SOCKET_CONNECT},
  };
  for (const auto& c : cases) {
    cZelSocket dev(c.host, c.port);
    EXPECT_FALSE(dev.HasServerAddress()) << c.host;
    EXPECT_EQ(dev.Connect(), c.want) << c.host;
  }
  uint16_t closedPort;
  {
    // Leaving the block closes this listener, so nothing listens on the port any more and the
    // connect is refused.
    Listener gone;
    closedPort = gone.Port();
  }
  cZelSocket dev("127.0.0.1", closedPort);
  EXPECT_EQ(dev.Connect(), ZEL_SOCKET_CONNECT);
  EXPECT_EQ(dev.Read(nullptr, 4, 1.0f), ZEL_NOT_INITIALIZED);
}

TEST_F(SocketTest, WriteOfMoreThanTheBufferArrivesWhole) {
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(dev.Write(data.data(), 3000, 5.0f, 1), 3000);
  EXPECT_EQ(srv.ReadExactly(3000), data);
}

TEST_F(SocketTest, ReadAssemblesPiecesAndKeepsTheRest) {
  srv.Send({1, 2, 3});
  srv.Send({4, 5, 6, 7});
  uint8_t buf[5];
  EXPECT_EQ(dev.Read(buf, 5, 5.0f), 5);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(dev.Read(buf, 2, 5.0f), 2);
  EXPECT_EQ(buf[1], 7);
}

TEST_F(SocketTest, SilentReadEndsAtItsDeadlineInVirtualTime) {
  zel::VirtualClock clock(1000, 100);
  zel::ScopedTickSource use(&clock);
  uint8_t buf[4];
  EXPECT_EQ(dev.Read(buf, 4, 5.0f), 0);
  // The clock starts at 1000 ms, so a limit of 5.0 s falls at 6000; the upper bound allows 1200 ms
  // of overshoot.
  EXPECT_GE(clock.Peek(), 6000u);
  EXPECT_LE(clock.Peek(), 7200u);
  srv.Send({9, 9});
  EXPECT_EQ(dev.Read(buf, 4, 5.0f), 2) << "the bytes delivered so far";
}

TEST_F(SocketTest, ZeroTimeReadIsOnePassEvenOnAStoppedClock) {
  // On a clock that stands still no later deadline is ever reached, so a read that waited for time
  // to pass would hang here.
  zel::VirtualClock clock(5000, 0);
  zel::ScopedTickSource use(&clock);
  uint8_t buf[4];
  EXPECT_EQ(dev.Read(buf, 4, 0.0f), 0);
}

TEST_F(SocketTest, PeerCloseGivesCannotAccessAndClosesTheSocket) {
  srv.ClosePeer();
  uint8_t buf[4];
  // A limit of -1.0 sets no deadline, so it is the peer's close that ends this read. The calls
  // after it find the socket already closed.
  EXPECT_EQ(dev.Read(buf, 4, -1.0f), ZEL_CANNOT_ACCESS_DEVICE);
  EXPECT_EQ(dev.Read(buf, 4, -1.0f), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(dev.Write(buf, 4, 1.0f, 1), ZEL_NOT_INITIALIZED);
}

TEST_F(SocketTest, CancelEndsAnUnlimitedRead) {
  CancelAfter c{5};
  ZelSetCancelProc(&CancelAfter::Proc, &c);
  uint8_t buf[4];
  EXPECT_EQ(dev.Read(buf, 4, -1.0f), ZEL_USER_CANCEL);
  EXPECT_EQ(dev.Read(buf, 4, 10.0f), ZEL_USER_CANCEL);
}

TEST_F(SocketTest, CancelEndsAnUnlimitedWriteThePeerNeverReads) {
  srv.ShrinkPeerReceiveBuffer();
  // Far more than the two ends can buffer.
  constexpr int32_t kLength = 16 << 20;
  std::vector<uint8_t> data(kLength, 0xA5);
  CancelWhenWaiting c;
  ZelSetCancelProc(&CancelWhenWaiting::Proc, &c);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.Write(data.data(), kLength, -1.0f, 1), ZEL_USER_CANCEL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Exactly 3 means the device stopped at the first nonzero answer; one more poll would have left
  // 4 or 0 here.
  EXPECT_EQ(c.waitingPolls, CancelWhenWaiting::kAnswerAfter) << "cancelled while waiting for room";
}

// A listener with a full accept queue drops further connection requests unanswered, so a connect to it
// waits on 127.0.0.1 as it would for a far host that does not answer.
class UnansweringListener {
 public:
  UnansweringListener() {
    sockaddr_in a{};
    listener_ = ListenOnLoopback(0, a);
    if (listener_ < 0) return;
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 8 && !waiting_; ++i) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(f);
      connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{f, POLLOUT, 0};
      // poll gives 0 when 200 ms pass without the connect succeeding or failing, which shows that
      // the queue is full. The loop finds out how many connects that takes, and the fillers stay
      // open to keep it full.
      waiting_ = poll(&p, 1, 200) == 0;
    }
  }
  ~UnansweringListener() {
    for (int f : fillers_) close(f);
    if (listener_ >= 0) close(listener_);
  }
  // False when this host answers connection requests beyond the accept queue.
  bool Unanswering() const { return waiting_; }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
  bool waiting_ = false;
};

TEST(SocketConnectCancel, CancelEndsAConnectThatGetsNoAnswer) {
  UnansweringListener far;
  if (!far.Unanswering()) GTEST_SKIP() << "this host answers connection requests beyond the accept queue";
  cZelSocket dev("127.0.0.1", far.Port());
  dev.SendHello = 0;
  CancelAfter c{3};
  ZelSetCancelProc(&CancelAfter::Proc, &c);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.Connect(), ZEL_USER_CANCEL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // A plain TEST has no TearDown, and c is gone after this scope. The checks above are EXPECT, not
  // ASSERT, so a failure there still reaches this line.
  ZelSetCancelProc(nullptr, nullptr);
  EXPECT_EQ(dev.Read(nullptr, 4, 1.0f), ZEL_NOT_INITIALIZED) << "the half-open socket is closed";
}

TEST(SocketConnectTimeout, UnansweredConnectGivesUpAfterSixtySecondsOfVirtualTime) {
  UnansweringListener far;
  if (!far.Unanswering()) GTEST_SKIP() << "this host answers connection requests beyond the accept queue";
  zel::VirtualClock clock(1000, 250);
  zel::ScopedTickSource use(&clock);
  cZelSocket dev("127.0.0.1", far.Port());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.Connect(), ZEL_DEVICE_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Sixty seconds from a start at 1000 ms is 61000; the upper bound leaves room for eight clock
  // steps of 250 ms.
  EXPECT_GE(clock.Peek(), 61000u);
  EXPECT_LE(clock.Peek(), 63000u);
  EXPECT_EQ(dev.Read(nullptr, 4, 1.0f), ZEL_NOT_INITIALIZED) << "the half-open socket is closed";
}

TEST(SocketConnect, NoSocketToBeHadGives85) {
  Listener srv;
  cZelSocket dev("127.0.0.1", srv.Port());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor below the limit is taken once the limit is the lowest free one.
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = saved;
  // The soft limit is one above the highest descriptor number allowed: with 0 to 5 open, dup gives
  // 6, and a limit of 6 leaves no number for a new socket.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  ZelStatus s = dev.Connect();
  // Restored before the result is checked, so that neither the checks nor later tests run without
  // free descriptors.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(s, ZEL_SOCKET_CREATE);
  EXPECT_EQ(dev.Read(nullptr, 4, 1.0f), ZEL_NOT_INITIALIZED);
}

TEST_F(SocketTest, WriteToAClosedPeerFailsWithoutSignal) {
  srv.ClosePeer();
  std::vector<uint8_t> data(1024, 0x55);
  int32_t r = 0;
  // The first writes may succeed, because the kernel takes the bytes before the peer's reset
  // arrives. The loop therefore repeats until one fails, with 200 tries as its bound.
  for (int i = 0; i < 200 && r >= 0; ++i) r = dev.Write(data.data(), 1024, 2.0f, 1);
  EXPECT_EQ(r, ZEL_CANNOT_ACCESS_DEVICE);
}

TEST_F(SocketTest, ReconnectsAfterDisconnect) {
  EXPECT_EQ(dev.Disconnect(), 0);
  EXPECT_EQ(dev.Disconnect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(dev.Connect(), 0);
  ASSERT_GE(srv.Accept(), 0);
  EXPECT_EQ(dev.Write("ok", 2, 1.0f, 1), 2);
  EXPECT_EQ(srv.ReadExactly(2), (std::vector<uint8_t>{'o', 'k'}));
}

}  // namespace
