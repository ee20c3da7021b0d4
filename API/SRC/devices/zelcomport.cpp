/*
 * Runs serial ports: opens or adopts a handle, bounds and times its reads and writes, and traces
 * the bytes that pass. ComOpen and ComAttach both end in Prepare, which sets the limits and binds
 * the port to the one trace file of the process; ComDetach undoes this and closes the handle.
 * Writes look at the output queue first, so that they add no more than writeLimit leaves room for.
 * The trace file and the set of ports bound to it are shared by all ports.
 */
#include "devices/zelcomport.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "link/zeldeadline.h"

namespace {

constexpr int32_t kDefaultLimit = 1024;
constexpr int32_t kDefaultSpeed = 9600;
constexpr uint32_t kReadWaitMs = 1000;   // the longest one read waits
constexpr uint32_t kWriteWaitMs = 1000;  // the port's write time-out
constexpr float kFlushQuietSeconds = 0.2f;
constexpr int kFlushMaxBytes = 4096;
constexpr float kCarrierPollSeconds = 1.0f;

// The process's one trace file and the ports bound to it.
FILE* g_traceFile = nullptr;
std::set<ComPort*> g_traced;

void BindTrace(ComPort* port) {
  // Starting with no file gives the port a defined trace state even when the log cannot be opened.
  PortTrace::Init(&port->trace, nullptr);
  if (!g_traceFile) g_traceFile = ZelTraceOpen("port.log");
  if (!g_traceFile) return;
  PortTrace::Init(&port->trace, g_traceFile);
  g_traced.insert(port);
}

// Closing any port ends tracing for every port.
void EndTrace(ComPort* port) {
  PortTrace::Close(&port->trace);
  g_traced.erase(port);
  if (!g_traceFile) return;
  // Each of these traces was given the same FILE, so they are closed before it is. The next port
  // to be prepared opens the file again, but ports already open stay untraced.
  for (ComPort* p : g_traced) PortTrace::Close(&p->trace);
  g_traced.clear();
  std::fclose(g_traceFile);
  g_traceFile = nullptr;
}

void Prepare(ComPort* port, int handle, int32_t readLimit, int32_t writeLimit) {
  port->handle = handle;
  port->readLimit = readLimit > 0 ? readLimit : kDefaultLimit;
  port->writeLimit = writeLimit > 0 ? writeLimit : kDefaultLimit;
  port->timeouts = {};
  BindTrace(port);
}

}  // namespace

// The caller owns the returned record and ends it with ComClose, which deletes it.
ComPort* ComOpen(int32_t number, int32_t readLimit, int32_t writeLimit, int32_t speed) {
  if (number < 1 || number > 99) return nullptr;
  const std::string path = zel::SerialDevicePath(number);
  int fd = zel::SerialOpen(path, static_cast<uint32_t>(speed > 0 ? speed : kDefaultSpeed));
  if (fd < 0) return nullptr;
  auto* port = new ComPort;
  Prepare(port, fd, readLimit, writeLimit);
  return port;
}

// Adopts an open handle into the caller's record, keeping the speed the line already has. On
// failure the record is unchanged and the handle is not closed.
bool ComAttach(ComPort* port, int handle, int32_t readLimit, int32_t writeLimit) {
  if (!port || handle < 0) return false;
  const int32_t speed = zel::SerialSpeed(handle);
  if (speed <= 0 || !zel::SerialConfigure(handle, static_cast<uint32_t>(speed))) return false;
  Prepare(port, handle, readLimit, writeLimit);
  return true;
}

int32_t ComDetach(ComPort* port) {
  // A record never set up has nothing to end (and leaves the other ports' trace alone).
  if (!port || port->handle < 0) return 0;
  EndTrace(port);
  const int32_t rc = zel::SerialClose(port->handle);
  // Marks the record as not set up, so a second ComDetach returns 0 at the guard.
  port->handle = -1;
  return rc;
}

int32_t ComClose(ComPort* port) {
  if (!port) return 0;
  int32_t rc = ComDetach(port);
  delete port;
  return rc;
}

int32_t ComQueueCount(int handle, int32_t which) {
  return which ? zel::SerialInputQueued(handle) : zel::SerialOutputQueued(handle);
}

// Polls until the output queue is empty. The queue is looked at before the deadline, so even a
// zero wait gets one check.
int32_t ComDrain(ComPort* port, float seconds) {
  if (!port) return -1;
  const uint32_t deadline = ZelDeadline(seconds);
  for (;;) {
    int32_t queued = ComQueueCount(port->handle, 0);
    if (queued == 0) return 0;
    if (queued < 0 || ZelDeadlinePassed(deadline)) return -1;
  }
}

int32_t ComPurge(ComPort* port) { return port && zel::SerialPurge(port->handle) ? 0 : -1; }

int32_t ComSetBaud(ComPort* port, int32_t speed) {
  if (!port || speed <= 0) return -1;
  int32_t now = zel::SerialSpeed(port->handle);
  if (now < 0) return -1;
  if (now == speed) return now;
  if (!zel::SerialSetSpeed(port->handle, static_cast<uint32_t>(speed))) return -1;
  // Returns the speed the port reports after the change, not the one asked for.
  return zel::SerialSpeed(port->handle);
}

int32_t ComSetFlowControl(ComPort* port, int32_t flags) {
  if (!port) return -1;
  return zel::SerialSetFlowControl(port->handle, flags & 1, flags & 2) ? 0 : -1;
}

int32_t ComOutputPending(ComPort* port) {
  if (!port) return -1;
  int32_t queued = ComQueueCount(port->handle, 0);
  return queued < 0 ? -1 : queued > 0 ? 1 : 0;
}

int32_t ComRead(ComPort* port, void* buffer, int32_t wanted) {
  if (!port) return -1;
  int32_t n = std::min(wanted, port->readLimit);
  if (n <= 0 || !buffer) return 0;
  // A failed query counts as nothing queued: the read then waits under the port time-outs.
  const int32_t queued = ComQueueCount(port->handle, 1);
  // Asking just for what has arrived spares the read a wait for more: with 100 wanted and 7
  // queued, n becomes 7. With an empty queue n stays, and the time-outs bound the wait.
  if (queued > 0 && queued < n) n = queued;
  zel::SerialTimeouts t = port->timeouts;
  // Caps the total wait at one second. With 2 ms per byte, 600 bytes and a constant of 100, the
  // sum is 1300, so a flat 1000 replaces both.
  if (t.perByteMs * static_cast<uint32_t>(n) + t.constantMs > kReadWaitMs) {
    t.perByteMs = 0;
    t.constantMs = kReadWaitMs;
  }
  int32_t got = zel::SerialRead(port->handle, buffer, n, t);
  // An error and a time-out both come back as 0; -1 is kept for a null port.
  if (got <= 0) return 0;
  PortTrace::Write(&port->trace, 'R', buffer, got);
  return got;
}

// Sleeps a whole second before each check, so 2.5 seconds means three checks over about three
// seconds. With 0 it checks once without sleeping.
int32_t ComWaitCarrier(ComPort* port, float seconds) {
  if (!port) return -1;
  for (;;) {
    if (seconds > 0) zel::SleepTicks(static_cast<uint32_t>(kCarrierPollSeconds * 1000));
    int carrier = zel::SerialCarrier(port->handle);
    if (carrier < 0) return -1;
    if (carrier > 0) return 0;
    seconds -= kCarrierPollSeconds;
    if (seconds <= 0) return -1;
  }
}

// Returns the bytes written, which is fewer than length when time runs out. A failure gives -1
// even if earlier bytes have gone out.
int32_t ComWrite(ComPort* port, const void* data, int32_t length, float seconds) {
  if (!port || !data) return -1;
  if (length <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t deadline = ZelDeadline(seconds);
  int32_t done = 0;
  while (done < length) {
    int32_t queued = ComQueueCount(port->handle, 0);
    if (queued < 0) return -1;
    // With a limit of 1024 and 1000 bytes still queued, 24 more may be written in this round.
    const int32_t room = port->writeLimit - queued;
    if (room > 0) {
      int32_t n = zel::SerialWrite(port->handle, bytes + done, std::min(room, length - done), kWriteWaitMs);
      if (n < 0) return -1;
      PortTrace::Write(&port->trace, 'S', bytes + done, n);
      done += n;
    }
    // Tested after the attempt, so a zero wait still sends what fits at once.
    if (done < length && ZelDeadlinePassed(deadline)) break;
  }
  return done;
}

// Makes one attempt and does not wait for room: a full queue gives 0, and the caller sends the
// rest later.
int32_t ComWriteSome(ComPort* port, const void* data, int32_t length) {
  if (!port || !data) return -1;
  if (length <= 0) return 0;
  int32_t queued = ComQueueCount(port->handle, 0);
  if (queued < 0) return -1;
  const int32_t room = port->writeLimit - queued;
  if (room <= 0) return 0;
  int32_t n = zel::SerialWrite(port->handle, data, std::min(length, room), kWriteWaitMs);
  if (n < 0) return -1;
  PortTrace::Write(&port->trace, 'S', data, n);
  return n;
}

// Discards input until the line has been quiet for 0.2 seconds; each byte taken restarts that
// period. The 4096-byte cap ends the loop when the other side keeps sending. The bytes go through
// ComRead, so they appear in the trace.
void ComFlushInput(ComPort* port) {
  if (!port) return;
  uint32_t deadline = ZelDeadline(kFlushQuietSeconds);
  for (int taken = 0; taken < kFlushMaxBytes;) {
    uint8_t b = 0;
    if (ComRead(port, &b, 1) == 1) {
      ++taken;
      deadline = ZelDeadline(kFlushQuietSeconds);
    } else if (ZelDeadlinePassed(deadline)) {
      return;
    }
  }
}
