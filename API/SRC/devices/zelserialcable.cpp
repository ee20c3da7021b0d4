/*
 * Carries a plain byte stream over a serial cable. Connect and Answer open the port in the same
 * way and differ in the state they record. A failed open leaves state_ closed, so it can be tried
 * again. Read and Write need the open port, which Disconnect closes.
 */
#include "devices/zelserialcable.h"

#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"

cZelSerial::~cZelSerial() {
  if (state_ != ZEL_CLOSED) Disconnect();
}

ZelStatus cZelSerial::Open(int32_t state) {
  if (state_ != ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  ZelNotifyProgress(ZEL_EV_PORT_OPENED, 0);
  port_ = ComOpen(static_cast<int32_t>(ComNumber), kLimit, kLimit, static_cast<int32_t>(speed_));
  if (!port_) return ZEL_CANNOT_OPEN_DEVICE;
  state_ = state;
  ZelNotifyProgress(ZEL_EV_CONNECTED, 0);
  return ZEL_OK;
}

ZelStatus cZelSerial::Disconnect() {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  state_ = ZEL_CLOSED;
  if (port_) {
    // Gives queued bytes up to a second to leave before the port closes.
    ComDrain(port_, 1.0f);
    ComClose(port_);
    port_ = nullptr;
  }
  return ZEL_OK;
}

int32_t cZelSerial::Write(const void* data, int32_t length, float seconds, int32_t) {
  const uint32_t deadline = ZelDeadline(seconds);
  if (!port_ || state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  // One port write a pass, so that a full queue still meets the deadline and the cancel.
  for (;;) {
    if (done < length) {
      int32_t n = ComWriteSome(port_, bytes + done, length - done);
      if (n < 0) return n;
      done += n;
    }
    // Tested after the write, so even a deadline already passed gets one attempt. The count is of
    // bytes the port took, which may still be queued.
    if (ZelDeadlinePassed(deadline)) return done;
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    if (done >= length) return done;
  }
}

int32_t cZelSerial::Read(void* buffer, int32_t length, float seconds) {
  if (!port_ || state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  const bool limited = seconds >= 0;
  const uint32_t deadline = ZelDeadline(limited ? seconds : 0);
  if (length <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  for (;;) {
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    int32_t n = ComRead(port_, bytes + got, length - got);
    if (n < 0) return n;
    got += n;
    // A pause ends a message: with 100 bytes wanted, 12 received and then an empty read, 12 is
    // returned without waiting for the deadline.
    if (got >= length || (n == 0 && got > 0)) return got;
    if (limited && ZelDeadlinePassed(deadline)) return got;
  }
}

ZelStatus cZelSerial::Test() {
  if (port_) return ZEL_OK;
  ComPort* probe = ComOpen(static_cast<int32_t>(ComNumber), kLimit, kLimit, static_cast<int32_t>(speed_));
  if (!probe) return ZEL_CANNOT_OPEN_DEVICE;
  ComClose(probe);
  return ZEL_OK;
}
