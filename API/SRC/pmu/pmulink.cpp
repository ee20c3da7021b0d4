/*
 * Carries single bytes and framed commands over one serial port. A port is selected, opened, used
 * and closed; byte and command calls made while it is closed return a status without touching the
 * device. Commands are built from PmuWriteByte and their one-byte answers come through
 * PmuReadByte, so both share the descriptor in g_link. Draining input also watches for the
 * notification byte, and that finding stays set until it is cleared or the link is reset.
 */
#include "pmu/pmulink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zelserial.h"

namespace {

constexpr uint32_t kReadAttempts = 10;
constexpr size_t kDrainLimit = 4096;
constexpr uint32_t kFrameLeadMs = 300;
constexpr uint32_t kBreakMs = 100;
constexpr uint32_t kBytePauseMs = 100;
constexpr uint32_t kWriteWaitMs = 1000;
constexpr zel::SerialTimeouts kByteTimeouts{10, 5, 100};

struct LinkState {
  // A negative value means closed; the functions here test this instead of keeping a separate
  // flag.
  int fd = -1;
  uint32_t com = 1;
  // 0 turns the search for the byte in PmuDrainInput off.
  uint8_t notifyByte = 0;
  bool notifySeen = false;
};
LinkState g_link;

}  // namespace

PmuStatus PmuOpenPort() {
  if (g_link.fd >= 0) return PMU_PORT_IN_USE;
  // The number is checked here, not when it is selected, so a bad selection shows up only on
  // opening.
  if (g_link.com < 1 || g_link.com > 9) return PMU_INVALID_PORT;
  std::string path = zel::SerialDevicePath(static_cast<int>(g_link.com));
  int fd = path.empty() ? -1 : zel::SerialOpen(path, 9600);
  if (fd < 0) return PMU_UNAVAILABLE;
  // The unit speaks without handshake; the line settings' results are not checked.
  zel::SerialSetFlowControl(fd, false, false);
  zel::SerialSetDtr(fd, true);
  g_link.fd = fd;
  return PAGER_OK;
}

PmuStatus PmuClosePort() {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  zel::SerialClose(g_link.fd);
  // Clearing the descriptor makes later calls report a closed port. The selected port and the
  // notification values survive closing.
  g_link.fd = -1;
  return PAGER_OK;
}

PmuStatus PmuWriteByte(uint8_t byte) {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  return zel::SerialWrite(g_link.fd, &byte, 1, kWriteWaitMs) == 1 ? PAGER_OK : PMU_WRITE_FAIL;
}

PmuStatus PmuReadByte(uint8_t* byte) {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  for (uint32_t i = 0; i < kReadAttempts; ++i) {
    int32_t n = zel::SerialRead(g_link.fd, byte, 1, kByteTimeouts);
    if (n < 0) return PMU_READ_FAIL;
    if (n == 1) return PAGER_OK;
  }
  return PMU_NO_BYTE;
}

PmuStatus PmuInputPending() {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  return zel::SerialInputQueued(g_link.fd) > 0 ? 1 : 0;
}

PmuStatus PmuDrainInput() {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  uint8_t buf[256];
  size_t drained = 0;
  // The limit ends the loop even if the unit keeps sending. Only what is already queued is
  // requested, so the read need not wait for more: 300 waiting bytes are taken as 256 and then 44.
  while (drained < kDrainLimit) {
    int32_t queued = zel::SerialInputQueued(g_link.fd);
    if (queued <= 0) break;
    int32_t want = static_cast<int32_t>(std::min<size_t>({sizeof buf, static_cast<size_t>(queued), kDrainLimit - drained}));
    int32_t n = zel::SerialRead(g_link.fd, buf, want, kByteTimeouts);
    if (n <= 0) break;
    if (g_link.notifyByte && std::memchr(buf, g_link.notifyByte, static_cast<size_t>(n))) g_link.notifySeen = true;
    drained += static_cast<size_t>(n);
  }
  return PAGER_OK;
}

// Takes exactly two characters of code. The pacing makes it slow: code "05" with a 10-byte
// argument is a frame of 15 bytes, so 14 pauses plus the 500 ms lead and break come to at least
// 1.9 seconds, during which the caller is blocked.
PmuStatus PmuSendCommand(const char* code, std::initializer_list<PmuArg> args) {
  if (g_link.fd < 0) return PMU_PORT_NOT_CONNECTED;
  zel::SleepTicks(kFrameLeadMs);
  // A pseudo-terminal carries no break: the signal table records it.
  zel::SerialSetBreak(g_link.fd, true);
  zel::SleepTicks(kBreakMs);
  zel::SerialSetBreak(g_link.fd, false);
  zel::SleepTicks(kBreakMs);

  std::string frame(1, static_cast<char>(kPmuFrame));
  frame.append(code, 2);
  for (const PmuArg& a : args) {
    frame += static_cast<char>(kPmuArgSep);
    frame.append(static_cast<const char*>(a.data), a.length);
  }
  frame += static_cast<char>(kPmuFrame);
  for (size_t i = 0; i < frame.size(); ++i) {
    PmuStatus s = PmuWriteByte(static_cast<uint8_t>(frame[i]));
    if (s != PAGER_OK) return s;
    if (i + 1 < frame.size()) zel::SleepTicks(kBytePauseMs);
  }
  return PAGER_OK;
}

// Takes the next byte on the line as the answer, so callers drain old input first. A missing
// answer comes back as PMU_NO_BYTE, distinct from a refusal, which lets the caller decide whether
// to repeat.
PmuStatus PmuCommandAnswer(const char* code, std::initializer_list<PmuArg> args, PmuStatus refused) {
  PmuStatus s = PmuSendCommand(code, args);
  if (s != PAGER_OK) return s;
  uint8_t answer = 0;
  if ((s = PmuReadByte(&answer)) != PAGER_OK) return s;
  if (answer == kPmuEot) return PAGER_OK;
  return answer == kPmuNak ? refused : PMU_BAD_ANSWER;
}

uint32_t PmuSelectedCom() { return g_link.com; }
// While a port is open this affects only the next opening, so PmuSelectedCom can differ from the
// port in use.
void PmuSelectCom(uint32_t number) { g_link.com = number; }
uint8_t PmuNotifyByte() { return g_link.notifyByte; }
void PmuSetNotifyByte(uint8_t byte) { g_link.notifyByte = byte; }
bool PmuNotifySeen() { return g_link.notifySeen; }
void PmuClearNotifySeen() { g_link.notifySeen = false; }

void PmuResetLink() {
  if (g_link.fd >= 0) zel::SerialClose(g_link.fd);
  g_link = LinkState{};
}
