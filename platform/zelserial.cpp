/*
 * Opens and configures terminals as raw serial lines and moves bytes through them with time-outs.
 * Descriptors are non-blocking, so reads and writes try the device first and then wait in short
 * polls, looking at the tick after each one, which lets a replaced tick end a wait. DTR and break
 * changes go to the driver and are also recorded in a mutex-guarded table keyed by device number.
 * Carrier queries fall back on that table when the device has no modem lines.
 */
#include "zelserial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "tick.h"
#include "zelregistry.h"
#include "zelserialspeed.h"

namespace zel {
namespace {

std::mutex g_signalsMu;
// Keyed by device number, so that different paths and descriptors of one device share an entry.
std::map<dev_t, LineSignals> g_signals;

bool DeviceOf(int fd, dev_t& dev) {
  struct stat st{};
  // st_rdev names the device itself, st_dev only the file system its node lies on; hence the check
  // for a character device.
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  dev = st.st_rdev;
  return true;
}

bool DeviceOf(const std::string& path, dev_t& dev) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  dev = st.st_rdev;
  return true;
}

// Runs change under the lock, on an entry created with the defaults if there was none. The mutex
// is not recursive, so change must not call anything that takes it again. A descriptor that is no
// character device is skipped silently.
template <typename F>
void WithSignals(int fd, F change) {
  dev_t dev{};
  if (!DeviceOf(fd, dev)) return;
  std::lock_guard<std::mutex> g(g_signalsMu);
  change(g_signals[dev]);
}

// True when the modem-control request failed because the device has no modem lines.
bool NoModemLines() { return errno == ENOTTY || errno == EINVAL; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Real milliseconds one poll may last before the tick is looked at again.
int Slice(uint32_t deadline) {
  // The signed difference survives a wrap of the tick: deadline 5 at tick 0xFFFFFFFB leaves 10 ms.
  // A deadline 2^31 ms or more ahead would read as already over.
  auto left = static_cast<int32_t>(deadline - TickCount());
  if (left <= 0) return 0;
  // A virtual tick may jump at any moment, so the real wait is kept as short as poll allows.
  if (TickIsVirtual()) return 1;
  return std::min<int32_t>(left, 50);
}

bool Passed(uint32_t deadline) { return !TickAfter(deadline, TickCount()); }

// Waits for the events on fd until the deadline: 1 ready, 0 time-out, -1 failure.
int WaitFor(int fd, short events, uint32_t deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Polled before the deadline is tested, so even a wait of 0 ms notices a descriptor that is
    // ready. A hang-up or error also counts as ready and is left for the next read or write to
    // report.
    int n = poll(&p, 1, Slice(deadline));
    if (n > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    if (n < 0 && errno != EINTR) return -1;
    if (Passed(deadline)) return 0;
  }
}

}  // namespace

std::string SerialDevicePath(int number) {
  if (number < 1) return {};
  const std::string wanted = "COM" + std::to_string(number);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    std::string found;
    for (DWORD i = 0; found.empty(); ++i) {
      char name[1024];
      DWORD nameLen = sizeof name;
      BYTE data[64];
      DWORD dataLen = sizeof data;
      DWORD type = 0;
      LONG rc = RegEnumValue(key, i, name, &nameLen, nullptr, &type, data, &dataLen);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS || type != REG_SZ || dataLen == 0) continue;
      // Registry data need not end in a NUL, so the length is bounded by dataLen.
      std::string port(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataLen));
      // Value names that are not absolute paths are ignored; the first match ends the loop.
      if (EqualNoCase(port, wanted) && name[0] == '/') found = name;
    }
    RegCloseKey(key);
    if (!found.empty()) return found;
  }
  // Unix counts from 0: COM1 becomes /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(number - 1);
}

int SerialOpen(const std::string& path, uint32_t speed) {
  // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // close may change errno, so the reason is passed in and set afterwards.
  auto fail = [fd](int err) {
    close(fd);
    errno = err;
    return -1;
  };
  if (!isatty(fd)) return fail(ENOTTY);
  // TIOCEXCL does not hold back a privileged process; the lock does.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  ioctl(fd, TIOCEXCL);
  if (!SerialConfigure(fd, speed)) return fail(errno);
  return fd;
}

bool SerialConfigure(int fd, uint32_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  // CLOCAL makes the driver ignore the carrier, so a missing one does not block or hang up the
  // line; HUPCL drops DTR at the last close.
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS | HUPCL;
  t.c_iflag &= ~(INPCK | ISTRIP | IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // Comes after tcsetattr, because the speed goes through a separate request that reads the
  // settings back and changes only the speed in them.
  if (!SerialSetSpeed(fd, speed ? speed : 9600)) return false;
  SerialSetDtr(fd, true);
  return true;
}

int SerialClose(int fd) {
  if (fd < 0) return -1;
  SerialSetDtr(fd, false);
  return close(fd) == 0 ? 0 : -1;
}

int32_t SerialRead(int fd, void* buffer, int32_t wanted, const SerialTimeouts& timeouts) {
  if (fd < 0 || !buffer || wanted < 0) return -1;
  if (wanted == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // With the default time-outs, 20 bytes may take 20 x 10 + 100 = 300 ms in all.
  const uint32_t total = TickCount() + timeouts.perByteMs * static_cast<uint32_t>(wanted) + timeouts.constantMs;
  int32_t got = 0;
  uint32_t gapEnd = total;  // the interval after the last byte received
  for (;;) {
    // With VMIN and VTIME 0 a terminal answers 0 when nothing is queued.
    ssize_t n = read(fd, out + got, static_cast<size_t>(wanted - got));
    if (n > 0) {
      got += static_cast<int32_t>(n);
      if (got == wanted) return got;
      gapEnd = TickCount() + timeouts.intervalMs;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // Bytes already received are handed over first; a lasting error shows again on the next
      // call.
      return got > 0 ? got : -1;
    }
    // Before the first byte only the total counts, afterwards whichever ends first. With the
    // defaults and 20 bytes wanted, a byte at 50 ms moves the end from 300 to 60 ms. When the wait
    // runs out the loop reads once more before Passed ends it.
    const uint32_t until = got > 0 && TickAfter(total, gapEnd) ? gapEnd : total;
    if (Passed(until)) return got;
    if (WaitFor(fd, POLLIN, until) < 0) return got > 0 ? got : -1;
  }
}

int32_t SerialWrite(int fd, const void* data, int32_t length, uint32_t waitMs) {
  if (fd < 0 || !data || length < 0) return -1;
  const auto* in = static_cast<const uint8_t*>(data);
  // One deadline covers the whole write and is not renewed by progress, so a slow line can return
  // fewer bytes than length.
  const uint32_t deadline = TickCount() + waitMs;
  int32_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, in + done, static_cast<size_t>(length - done));
    if (n > 0) {
      done += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return done > 0 ? done : -1;
    int w = WaitFor(fd, POLLOUT, deadline);
    if (w < 0) return done > 0 ? done : -1;
    if (w == 0) break;
  }
  return done;
}

int32_t SerialInputQueued(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

int32_t SerialOutputQueued(int fd) {
  int n = 0;
  return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

bool SerialPurge(int fd) { return tcflush(fd, TCIOFLUSH) == 0; }

int32_t SerialSpeed(int fd) { return SpeedOf(fd); }

bool SerialSetSpeed(int fd, uint32_t speed) { return speed > 0 && SetSpeedOf(fd, speed); }

bool SerialSetFlowControl(int fd, bool xonXoff, bool cts) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  if (xonXoff) t.c_iflag |= IXON | IXOFF;
  else t.c_iflag &= ~(IXON | IXOFF);
  if (cts) t.c_cflag |= CRTSCTS;
  else t.c_cflag &= ~CRTSCTS;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

int SerialCarrier(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) == 0) return (lines & TIOCM_CD) ? 1 : 0;
  if (!NoModemLines()) return -1;
  dev_t dev{};
  if (!DeviceOf(fd, dev)) return -1;
  std::lock_guard<std::mutex> g(g_signalsMu);
  auto it = g_signals.find(dev);
  return it == g_signals.end() || it->second.carrier ? 1 : 0;
}

bool SerialSetDtr(int fd, bool on) {
  int bit = TIOCM_DTR;
  bool ok = ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  // NoModemLines reads errno, so no other call may come between it and the ioctl.
  if (!ok && !NoModemLines()) return false;
  WithSignals(fd, [on](LineSignals& s) {
    // Only a change from raised to lowered counts, so lowering DTR twice is one drop.
    if (s.dtr && !on) ++s.dtrDrops;
    s.dtr = on;
  });
  return true;
}

bool SerialSetBreak(int fd, bool on) {
  if (ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0 && !NoModemLines()) return false;
  WithSignals(fd, [on](LineSignals& s) {
    if (on && !s.breakOn) ++s.breaks;
    s.breakOn = on;
  });
  return true;
}

bool IsSafeModemText(const std::string& text, bool dialString) {
  constexpr size_t kMaxCommandText = 127;
  if (text.size() > kMaxCommandText || (dialString && text.empty())) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || (dialString && c == ';')) return false;
  return true;
}

void SleepTicks(uint32_t ms) {
  const uint32_t deadline = TickCount() + ms;
  while (!Passed(deadline)) {
    int slice = Slice(deadline);
    // A slice is at most 50 ms, which keeps tv_nsec below one second. An interrupted sleep does no
    // harm, since the loop tests the deadline again.
    timespec ts{0, static_cast<long>(std::max(slice, 0)) * 1000000L};
    if (TickIsVirtual()) ts.tv_nsec = 200000;
    nanosleep(&ts, nullptr);
  }
}

bool SetLineCarrier(const std::string& path, bool on) {
  dev_t dev{};
  if (!DeviceOf(path, dev)) return false;
  std::lock_guard<std::mutex> g(g_signalsMu);
  g_signals[dev].carrier = on;
  return true;
}

LineSignals GetLineSignals(const std::string& path) {
  dev_t dev{};
  if (!DeviceOf(path, dev)) return {};
  std::lock_guard<std::mutex> g(g_signalsMu);
  auto it = g_signals.find(dev);
  return it == g_signals.end() ? LineSignals{} : it->second;
}

// Entries outlive the descriptors, and the system reuses pseudo-terminal numbers, so one left
// behind would show up on a later terminal.
void ClearLineSignals(const std::string& path) {
  dev_t dev{};
  if (!DeviceOf(path, dev)) return;
  std::lock_guard<std::mutex> g(g_signalsMu);
  g_signals.erase(dev);
}

}  // namespace zel
