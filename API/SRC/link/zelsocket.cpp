/*
 * Carries a byte stream over a non-blocking TCP socket and polls for a cancel between short waits.
 * The constructor settles the server address, Connect opens the socket and may send a hello, and
 * Read and Write then work through two 64 KB buffers. Write holds bytes back until its buffer is
 * full or a message ends, when SendBuffer pushes them out. A lost link closes the socket at once;
 * fd_ is then -1 and calls report ZEL_NOT_INITIALIZED until Connect runs again. The trace state is
 * shared by all sockets of the process.
 */
#include "link/zelsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/zelcallbacks.h"
#include "tick.h"
#include "link/zeldeadline.h"
#include "link/zeltrace.h"

namespace {

constexpr float kConnectSeconds = 60.0f;
constexpr float kDisconnectFlushSeconds = 2.0f;
constexpr int kUnlimitedSliceMs = 50;

// One trace file for the process, opened at the first connection that finds "socket.log".
FILE* g_traceFile = nullptr;
PortTrace g_trace;

void zelSocketTraceOpen() {
  if (!g_traceFile) g_traceFile = ZelTraceOpen("socket.log");
  if (g_traceFile) PortTrace::Init(&g_trace, g_traceFile);
}
void zelSocketTrace(char direction, const uint8_t* data, int32_t length) { PortTrace::Write(&g_trace, direction, data, length); }
void zelSocketTraceClose() { PortTrace::Close(&g_trace); }

bool IsDottedText(const char* host) {
  if (!host || !*host) return false;
  for (const char* p = host; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
  return true;
}

}  // namespace

cZelSocket::cZelSocket(const char* host, uint32_t port) {
  server_.sin_family = AF_INET;
  server_.sin_port = htons(static_cast<uint16_t>(port));
  if (!host) return;
  // Text of digits and dots is not looked up as a name. An incomplete form such as "1.2.3" leaves
  // the address at zero, which Connect refuses.
  if (IsDottedText(host)) {
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) == 1) server_.sin_addr = a;
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The lookup blocks the constructor and does not poll for a cancel. The first address found is
  // kept for all later connections.
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    server_.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  }
  if (found) freeaddrinfo(found);
}

cZelSocket::~cZelSocket() {
  if (fd_ >= 0) Disconnect();
}

// Writes 13 bytes plus name and tail, so out needs room for up to 43. The result is the packet's
// length.
int cZelSocket::BuildHello(uint8_t* out, const char* clientName, const char* tail, bool tailIsError) {
  size_t n = clientName ? std::strlen(clientName) : 0;
  if (n > 15) n = 15;
  size_t m = tail ? std::strlen(tail) : 0;
  // Fifteen characters hold the longest dotted IPv4 address.
  if (m > 15) m = 15;
  int i = 0;
  out[i++] = 0xAA;
  out[i++] = 0x55;
  // Counts everything after the two leading bytes, itself included: a name of 2 and a tail of 9
  // characters give 22 here and a packet of 24 bytes.
  out[i++] = static_cast<uint8_t>(n + m + 11);
  const uint8_t fixed[] = {0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x04};
  for (uint8_t b : fixed) out[i++] = b;
  out[i++] = static_cast<uint8_t>(n);
  // Applying the same XOR again restores the name; 'A' (0x41) travels as 0x1B.
  for (size_t k = 0; k < n; ++k) out[i++] = static_cast<uint8_t>(clientName[k]) ^ kZelHelloNameMask;
  out[i++] = tailIsError ? 0x02 : 0x01;
  out[i++] = static_cast<uint8_t>(m);
  for (size_t k = 0; k < m; ++k) out[i++] = static_cast<uint8_t>(tail[k]);
  return i;
}

cZelSocket::Wait cZelSocket::WaitFor(short events, uint32_t deadline, bool unlimited, int sliceMs) {
  for (;;) {
    // The slice is worked out anew on each round, so an interrupted poll does not lengthen the
    // wait.
    int slice = unlimited ? (zel::TickIsVirtual() ? 1 : sliceMs) : ZelPollSlice(deadline, sliceMs);
    pollfd p{fd_, events, 0};
    int r = poll(&p, 1, slice);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (r > 0) {
      if (p.revents & (POLLERR | POLLNVAL)) return Wait::Failed;
      // A hang-up counts as ready so that the caller's recv can collect the remaining data and
      // then see the end of the stream.
      if (p.revents & (events | POLLHUP)) return Wait::Ready;
    }
    // Tested after the poll, so a limit of 0 still gets one look at the socket. Timeout is also
    // decided before the cancel callback is asked.
    if (!unlimited && (slice == 0 || ZelDeadlinePassed(deadline))) return Wait::Timeout;
    if (ZelCheckCancel()) return Wait::Cancel;
  }
}

void cZelSocket::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Unread and unsent bytes belong to the old connection and must not leak into the next one.
  rxCount_ = rxPos_ = txCount_ = 0;
  state_ = ZEL_CLOSED;
}

ZelStatus cZelSocket::Connect() {
  if (fd_ >= 0) CloseSocket();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ZEL_SOCKET_CREATE;
  // An unresolved host must not fall back to 0.0.0.0, which reaches the local host.
  if (!HasServerAddress()) {
    ::close(fd);
    return ZEL_SOCKET_CONNECT;
  }
  fd_ = fd;
  rxCount_ = rxPos_ = txCount_ = 0;
  // A non-blocking connect normally reports EINPROGRESS; the outcome shows when the socket becomes
  // writable.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&server_), sizeof server_) != 0 && errno != EINPROGRESS) {
    CloseSocket();
    return ZEL_SOCKET_CONNECT;
  }
  int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // Lingering is off, so close does not hold up the caller.
  linger lg{0, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  // Small messages go out at once instead of waiting to be merged with later ones.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  switch (WaitFor(POLLOUT, ZelDeadline(kConnectSeconds), false, kUnlimitedSliceMs)) {
    case Wait::Ready:
      break;
    case Wait::Timeout:
      CloseSocket();
      return ZEL_DEVICE_TIMEOUT;
    case Wait::Cancel:
      CloseSocket();
      return ZEL_USER_CANCEL;
    case Wait::Failed: {
      int err = 0;
      socklen_t len = sizeof err;
      // Reading the pending error separates a connection that was refused or failed from a poll
      // that failed with no socket error. It has to happen before CloseSocket gives up the
      // descriptor.
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      CloseSocket();
      return err ? ZEL_SOCKET_CONNECT : ZEL_CANNOT_ACCESS_DEVICE;
    }
  }
  int err = 0;
  socklen_t len = sizeof err;
  // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    CloseSocket();
    return ZEL_SOCKET_CONNECT;
  }

  sockaddr_in local{};
  socklen_t llen = sizeof local;
  char tail[24];
  bool isError = getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &llen) != 0;
  if (isError)
    std::snprintf(tail, sizeof tail, "%d", errno);
  else
    inet_ntop(AF_INET, &local.sin_addr, tail, sizeof tail);
  state_ = ZEL_CALLING;
  if (SendHello) {
    uint8_t hello[48];
    int n = BuildHello(hello, ClientName(), tail, isError);
    Write(hello, n, kConnectSeconds, 1);
  }
  zelSocketTraceOpen();
  return 0;
}

// A negative seconds waits without limit. A request larger than the buffer is met by several
// rounds of receiving and copying.
int32_t cZelSocket::Read(void* buffer, int32_t length, float seconds) {
  if (fd_ < 0) return ZEL_NOT_INITIALIZED;
  if (length <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t delivered = 0;
  const bool unlimited = seconds < 0;
  while (delivered < length) {
    int32_t wanted = length - delivered;
    // A request that the buffer can already meet skips the socket entirely. Otherwise the unread
    // bytes move to the front, so that the rest of rx_ is free for recv.
    if (rxCount_ - rxPos_ < wanted) {
      // Receiving pass.
      std::memmove(rx_, rx_ + rxPos_, static_cast<size_t>(rxCount_ - rxPos_));
      rxCount_ -= rxPos_;
      rxPos_ = 0;
      // Each pass gets the full time again, so a long answer arriving in parts may take longer
      // than seconds in total.
      uint32_t deadline = unlimited ? 0 : ZelDeadline(seconds);
      bool received = false;
      bool peerGone = false;
      while (rxCount_ < static_cast<int32_t>(sizeof rx_)) {
        Wait w;
        if (received) {
          // After data, collect only what is there already; a later piece starts another pass.
          pollfd p{fd_, POLLIN, 0};
          int r = poll(&p, 1, 0);
          if (r == 0) break;
          w = (r < 0 || (p.revents & (POLLERR | POLLNVAL))) ? Wait::Failed : Wait::Ready;
        } else {
          w = WaitFor(POLLIN, deadline, unlimited, kUnlimitedSliceMs);
        }
        if (w == Wait::Failed) {
          CloseSocket();
          return ZEL_CANNOT_ACCESS_DEVICE;
        }
        if (w == Wait::Timeout) return delivered;
        if (w == Wait::Cancel) return ZEL_USER_CANCEL;
        ssize_t r = ::recv(fd_, rx_ + rxCount_, sizeof rx_ - static_cast<size_t>(rxCount_), 0);
        // Readiness can turn out to be stale; the loop then waits again under the same deadline.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (r <= 0) {
          peerGone = true;
          break;
        }
        zelSocketTrace('R', rx_ + rxCount_, static_cast<int32_t>(r));
        rxCount_ += static_cast<int32_t>(r);
        received = true;
      }
      // If data came before the peer closed, it is handed out first; a later pass meets the end of
      // the stream again and reports it.
      if (!received && peerGone) {
        CloseSocket();
        return ZEL_CANNOT_ACCESS_DEVICE;
      }
    }
    int32_t take = rxCount_ - rxPos_ < wanted ? rxCount_ - rxPos_ : wanted;
    std::memcpy(out + delivered, rx_ + rxPos_, static_cast<size_t>(take));
    rxPos_ += take;
    delivered += take;
  }
  if (ZelCheckCancel()) return ZEL_USER_CANCEL;
  return length;
}

// Returns the number of bytes sent when the whole buffer went out, 0 on a timeout, or a negative
// status. Write compares this with the count it expected.
int32_t cZelSocket::SendBuffer(float seconds) {
  const bool unlimited = seconds < 0;
  uint32_t deadline = unlimited ? 0 : ZelDeadline(seconds);
  int32_t sent = 0;
  while (sent < txCount_) {
    Wait w = WaitFor(POLLOUT, deadline, unlimited, kUnlimitedSliceMs);
    if (w == Wait::Failed) {
      CloseSocket();
      return ZEL_CANNOT_ACCESS_DEVICE;
    }
    if (w == Wait::Cancel) return ZEL_USER_CANCEL;
    if (w == Wait::Timeout) return 0;
    ssize_t r = ::send(fd_, tx_ + sent, static_cast<size_t>(txCount_ - sent), MSG_NOSIGNAL);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (r < 0) {
      CloseSocket();
      return ZEL_CANNOT_ACCESS_DEVICE;
    }
    if (r == 0) return 0;
    sent += static_cast<int32_t>(r);
    // Progress renews the limit, so it bounds a stall and not the whole transfer.
    if (!unlimited) deadline = ZelDeadline(seconds);
  }
  zelSocketTrace('S', tx_, txCount_);
  int32_t n = txCount_;
  txCount_ = 0;
  return n;
}

// Bytes without endOfMessage may stay in tx_ after a successful return. With it, 100,000 bytes
// written to an empty buffer go out as 65,536 and then 34,464.
int32_t cZelSocket::Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) {
  if (fd_ < 0) return ZEL_NOT_INITIALIZED;
  const auto* in = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  while (done < length) {
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    int32_t room = static_cast<int32_t>(sizeof tx_) - txCount_;
    int32_t piece = length - done < room ? length - done : room;
    std::memcpy(tx_ + txCount_, in + done, static_cast<size_t>(piece));
    txCount_ += piece;
    done += piece;
    if (txCount_ == static_cast<int32_t>(sizeof tx_)) {
      // The count is saved first because SendBuffer clears txCount_ on success.
      int32_t n = txCount_;
      int32_t r = SendBuffer(seconds);
      if (r != n) return r;
    }
  }
  // A call of length 0 with endOfMessage set still sends what earlier calls left behind.
  if (endOfMessage && txCount_ > 0) {
    int32_t n = txCount_;
    int32_t r = SendBuffer(seconds);
    if (r != n) return r;
  }
  return length < 0 ? 0 : length;
}

ZelStatus cZelSocket::Disconnect() {
  zelSocketTraceClose();
  if (fd_ < 0) return ZEL_NOT_INITIALIZED;
  // Gives held-back bytes a last chance to leave, with a 2 s limit that starts again after each
  // piece sent.
  if (txCount_ > 0) SendBuffer(kDisconnectFlushSeconds);
  // SendBuffer closes the socket itself when the link fails, so fd_ has to be tested again before
  // shutdown.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  CloseSocket();
  return 0;
}

ZelStatus cZelSocket::Flush() {
  if (fd_ < 0) return ZEL_NOT_INITIALIZED;
  // Empties only this object's buffers; bytes the kernel has already received still reach the next
  // Read.
  rxCount_ = rxPos_ = txCount_ = 0;
  return 0;
}
