/*
 * Reads and writes a non-blocking descriptor with waits cut into short slices, so that a deadline
 * on the replaceable tick is checked again between them. Next hands out bytes from input_ and
 * calls Fill only when that is empty; Write goes straight to the descriptor and is limited in real
 * time instead.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tick.h"

namespace peer {
namespace {

// Longest real wait in one piece: short, so that a replaced clock is looked at often.
constexpr int kRealSliceMs = 20;
// How long a write may wait for room on the line (real time: the far end drains it).
constexpr int kWriteRoomMs = 10000;

}  // namespace

LineDeadline LineDeadline::In(int ms) {
  LineDeadline d;
  if (ms >= 0) {
    d.limited_ = true;
    d.at_ = zel::TickCount() + static_cast<uint32_t>(ms);
  }
  return d;
}

bool LineDeadline::Passed() const { return limited_ && !zel::TickAfter(at_, zel::TickCount()); }

int LineDeadline::SliceMs() const {
  if (zel::TickIsVirtual()) return 1;
  if (!limited_) return kRealSliceMs;
  // The signed difference holds across the tick's wrap: at_ 5 and a tick of 0xFFFFFFFB leave 10
  // ms. A passed deadline gives a negative value, clamped to 0.
  const int32_t left = static_cast<int32_t>(at_ - zel::TickCount());
  return std::clamp<int32_t>(left, 0, kRealSliceMs);
}

SerialLine::SerialLine(int fd) : fd_(fd) {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

LinkResult SerialLine::Fill(const LineDeadline& deadline) {
  for (;;) {
    uint8_t buf[512];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      input_.insert(input_.end(), buf, buf + n);
      return LinkResult::Ok;
    }
    if (n == 0 || (n < 0 && errno == EIO)) return LinkResult::Closed;  // the other end hung up
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return LinkResult::Error;
    // Looked at only after a read found nothing, so even a deadline of 0 ms takes bytes that are
    // already there.
    if (deadline.Passed()) return LinkResult::Timeout;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, deadline.SliceMs()) < 0 && errno != EINTR) return LinkResult::Error;
    if (p.revents & POLLNVAL) return LinkResult::Error;
  }
}

LinkResult SerialLine::Next(uint8_t& byte, const LineDeadline& deadline) {
  if (input_.empty()) {
    const LinkResult r = Fill(deadline);
    if (r != LinkResult::Ok) return r;
  }
  byte = input_.front();
  input_.pop_front();
  return LinkResult::Ok;
}

bool SerialLine::Arrives(int realMs) {
  if (!input_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  // Only looks and reads nothing, so the byte is left for Next.
  return poll(&p, 1, realMs) > 0 && (p.revents & POLLIN);
}

LinkResult SerialLine::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  int waited = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      waited = 0;
      continue;
    }
    if (n < 0 && errno == EIO) return LinkResult::Closed;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return LinkResult::Error;
    // Counts rounds, not the clock: each adds 20 however soon poll returns, so 500 in a row
    // without progress give Timeout.
    if (waited >= kWriteRoomMs) return LinkResult::Timeout;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, kRealSliceMs);
    waited += kRealSliceMs;
  }
  return LinkResult::Ok;
}

}  // namespace peer
