/*
 * Carries whole messages over a non-blocking TCP socket and accepts such connections on the
 * loopback address. Received bytes gather in buffer_; WaitFor alternates between asking a
 * predicate whether they suffice and letting Fill wait one short slice for more. ReadMessage
 * supplies that predicate, which first removes an optional opening packet through TakeHello and
 * then looks for a complete message.
 */
#include "tcp_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "apdu_codec.h"
#include "tick.h"

namespace peer {

namespace {

constexpr int kSliceMs = 5;
constexpr size_t kMaxApdu = 16u << 20;

// The unsigned difference holds across the tick's wrap: from 0xFFFFFFF0 to 0x10 are 32 ms. A
// negative timeout has no end.
bool DeadlinePassed(uint32_t start, int timeoutMs) {
  return timeoutMs >= 0 && static_cast<uint32_t>(zel::TickCount() - start) >= static_cast<uint32_t>(timeoutMs);
}

}  // namespace

TcpLink::TcpLink(int fd) : fd_(fd) {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

TcpLink::~TcpLink() { Close(); }

// The link owns its descriptor and closes it here. Setting fd_ to -1 makes a second call, such as
// the destructor's, do nothing.
void TcpLink::Close() {
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
  }
}

// Ok means only that nothing failed: a slice without data, or an interrupted call, also gives Ok,
// so WaitFor compares buffer sizes to see whether bytes came.
LinkResult TcpLink::Fill() {
  if (fd_ < 0) return LinkResult::Closed;
  if (peerClosed_) return LinkResult::Closed;
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, kSliceMs);
  if (r < 0) return errno == EINTR ? LinkResult::Ok : LinkResult::Error;
  if (r == 0) return LinkResult::Ok;
  uint8_t chunk[4096];
  ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n == 0) {
    peerClosed_ = true;
    return LinkResult::Closed;
  }
  if (n < 0) return (errno == EAGAIN || errno == EINTR) ? LinkResult::Ok : LinkResult::Error;
  buffer_.insert(buffer_.end(), chunk, chunk + n);
  return LinkResult::Ok;
}

// have answers Timeout for "need more bytes". It is asked before the closed check, so a message
// already buffered is delivered after the peer hangs up. arrived starts true, so even a timeout of
// 0 gets one Fill.
template <class Pred>
LinkResult TcpLink::WaitFor(Pred have, int timeoutMs) {
  uint32_t start = zel::TickCount();
  // The deadline ends only a wait in which nothing came: a message still arriving is read on.
  for (bool arrived = true;;) {
    LinkResult s = have(buffer_);
    if (s != LinkResult::Timeout) return s;
    if (peerClosed_ || fd_ < 0) return LinkResult::Closed;
    if (!arrived && DeadlinePassed(start, timeoutMs)) return LinkResult::Timeout;
    const size_t before = buffer_.size();
    LinkResult f = Fill();
    if (f == LinkResult::Error) return f;
    if (f == LinkResult::Closed) {
      s = have(buffer_);
      return s == LinkResult::Timeout ? LinkResult::Closed : s;
    }
    arrived = buffer_.size() > before;
  }
}

LinkResult TcpLink::TakeHello() {
  // AA 55 L, then L - 1 bytes: L counts the bytes from itself to the end of the packet.
  if (buffer_.size() < 3) return LinkResult::Timeout;
  size_t total = 2u + std::max<size_t>(buffer_[2], 1);
  if (buffer_.size() < total) return LinkResult::Timeout;
  Hello hello;
  hello.present = true;
  hello.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
  // Removed whether well formed or not, and started_ keeps later bytes from being taken for
  // another such packet.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
  started_ = true;

  const std::vector<uint8_t>& h = hello.raw;
  // AA 55 L 00 01 02 03 01 00 04 n name... item m text...
  bool ok = h.size() >= 13 && h[1] == 0x55 && h[3] == 0x00 && h[4] == 0x01 && h[5] == 0x02 && h[6] == 0x03 &&
            h[7] == 0x01 && h[8] == 0x00 && h[9] == 0x04;
  size_t n = ok ? h[10] : 0;
  // Must hold before h[11 + n] and h[12 + n] are read.
  ok = ok && 13 + n <= h.size();
  if (ok) {
    for (size_t i = 0; i < n; ++i) hello.clientName.push_back(static_cast<char>(h[11 + i] ^ kHelloNameMask));
    hello.addressItem = h[11 + n];
    size_t m = h[12 + n];
    // With n = 4 and m = 9 the packet has 26 bytes and its length byte is 24.
    ok = 13 + n + m == h.size() && (hello.addressItem == 1 || hello.addressItem == 2) && h[2] == n + m + 11;
    if (ok) hello.addressText.assign(h.begin() + static_cast<long>(13 + n), h.end());
  }
  hello.wellFormed = ok;
  if (onHello_) onHello_(hello);
  return LinkResult::Ok;
}

LinkResult TcpLink::ReadMessage(std::vector<uint8_t>& apdu, int timeoutMs) {
  size_t total = 0;
  LinkResult s = WaitFor(
      [this, &total](const std::vector<uint8_t>& b) {
        if (!started_ && !b.empty()) {
          if (b[0] != 0xAA) started_ = true;
          else if (TakeHello() != LinkResult::Ok) return LinkResult::Timeout;
          // b is buffer_ itself, so TakeHello has already shortened it here.
          if (b.empty()) return LinkResult::Timeout;
        }
        int64_t t = ApduTotalLength(b.data(), b.size());
        if (t < 0 || static_cast<uint64_t>(t) > kMaxApdu) return LinkResult::Error;
        if (t == 0 || b.size() < static_cast<uint64_t>(t)) return LinkResult::Timeout;
        total = static_cast<size_t>(t);
        return LinkResult::Ok;
      },
      timeoutMs);
  // On a timeout the partial message stays in buffer_ for the next call.
  if (s != LinkResult::Ok) return s;
  apdu.assign(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
  return LinkResult::Ok;
}

// Has no deadline: while the socket stays full it goes on polling.
LinkResult TcpLink::WriteRaw(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (fd_ < 0) return LinkResult::Closed;
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE, which by default
    // ends the process.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, kSliceMs);
      continue;
    }
    return errno == EPIPE || errno == ECONNRESET ? LinkResult::Closed : LinkResult::Error;
  }
  return LinkResult::Ok;
}

LinkResult TcpLink::WriteMessage(const std::vector<uint8_t>& apdu) { return WriteRaw(apdu); }

TcpListener::TcpListener(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    close(fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // With port 0 the system picks a free port; this reads back the real one.
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

// Waits one slice at most; nullptr means either no connection yet or a failed call.
std::unique_ptr<TcpLink> TcpListener::Accept() {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, kSliceMs) <= 0) return nullptr;
  int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return nullptr;
  return std::make_unique<TcpLink>(c);
}

}  // namespace peer
