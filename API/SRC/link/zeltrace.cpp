/*
 * Writes a device's traffic as lines of hex and text, and opens the files those lines go to. Write
 * collects bytes of one direction in a 16-byte buffer, which is written out when it fills, when
 * the direction changes, when a secret guard is active, or on Close. All guards share one counter,
 * and bytes passed while it is above zero are counted instead of stored. Close leaves a direction
 * that makes later writes do nothing.
 */
#include "link/zeltrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace {

int g_secretGuards = 0;

void WriteLine(PortTrace* trace) {
  if (trace->count <= 0) return;
  std::fprintf(trace->file, " %c  ", trace->direction);
  for (int32_t i = 0; i < trace->count; ++i) std::fprintf(trace->file, "%2x ", trace->pending[i]);
  // Padding runs to 17 columns, one more than a full line holds, so the text starts at the same
  // place after a short line.
  for (int32_t i = trace->count; i < 17; ++i) std::fputs("   ", trace->file);
  for (int32_t i = 0; i < trace->count; ++i) {
    uint8_t c = trace->pending[i];
    std::fputc(c < 0x80 && std::isprint(c) ? c : '.', trace->file);
  }
  std::fputc('\n', trace->file);
  std::fflush(trace->file);
  trace->count = 0;
}

void WriteWithheld(PortTrace* trace) {
  if (trace->withheld <= 0) return;
  std::fprintf(trace->file, " %c  <%d bytes withheld>\n", trace->direction, static_cast<int>(trace->withheld));
  std::fflush(trace->file);
  trace->withheld = 0;
}

}  // namespace

void PortTrace::Init(PortTrace* trace, FILE* file) {
  if (!trace) return;
  trace->file = file;
  trace->count = 0;
  trace->withheld = 0;
  trace->direction = ' ';
}

void PortTrace::Close(PortTrace* trace) {
  if (!trace) return;
  if (trace->file) {
    WriteLine(trace);
    WriteWithheld(trace);
  }
  trace->file = nullptr;
  trace->direction = '?';
}

void PortTrace::Write(PortTrace* trace, char direction, const void* data, int32_t length) {
  if (!trace || !trace->file) return;
  if (trace->direction != ' ' && trace->direction != 'S' && trace->direction != 'R') return;
  bool secret = ZelTraceSecret::Active();
  if (direction != trace->direction) {
    WriteLine(trace);
    WriteWithheld(trace);
    std::fputc('\n', trace->file);
    trace->direction = direction;
  }
  if (length <= 0 || !data) return;
  if (secret) {
    // Pending bytes go out first to keep the traffic's order; pending bytes and a withheld count
    // never exist at the same time.
    WriteLine(trace);
    trace->withheld += length;
    return;
  }
  WriteWithheld(trace);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < length; ++i) {
    trace->pending[trace->count++] = bytes[i];
    if (trace->count == 16) WriteLine(trace);
  }
}

FILE* ZelTraceOpen(const char* path) {
  if (!path) return nullptr;
  // Non-blocking so that a FIFO planted under the name cannot hold the open; nothing is truncated before
  // the checks pass.
  int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st{};
  // The checks use the open descriptor, not the path, so they hold for the very file that is then
  // emptied.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "w");
  if (!file) ::close(fd);
  return file;
}

ZelTraceSecret::ZelTraceSecret() { ++g_secretGuards; }
ZelTraceSecret::~ZelTraceSecret() { --g_secretGuards; }
bool ZelTraceSecret::Active() { return g_secretGuards > 0; }
