/*
 * Turns a raw serial byte stream into checked frames and back. Connect opens the device, prompts
 * the far side and runs an echo handshake before the layer counts as open. Write stuffs the data,
 * adds a CRC and hands the result to the lower layer in one call. Read gives out a finished frame
 * in pieces as large as the caller asks for, and otherwise drives ReceiveStep, a state machine
 * working byte by byte. The two share st_, where one frame at a time waits, so it must be drained
 * or flushed before the next can be received.
 */
#include "link/zelframe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "link/zeldeadline.h"

namespace {

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x7D;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kMarker[] = {0x7E, 0x00, 0x00, 0x7E, 0x0D};
constexpr int kMaxResends = 7;
constexpr float kIdleLong = 2.0f;
constexpr float kIdleShort = 0.5f;
constexpr float kHandshakeRead = 2.0f;
constexpr float kSilence = 1.0f;

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    // Works from the low bit up, as the reflected polynomial demands; eight shifts turn index 0x41
    // into 0x30C0.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// 0x11 and 0x13 are XON and XOFF, which a serial line may swallow as flow control. The flag, the
// escape and the carriage return have a meaning in the framing itself, so they must not appear
// bare inside a frame.
bool NeedsStuffing(uint8_t b) { return b == 0x11 || b == 0x13 || b == kCr || b == kFlag || b == kEscape; }

bool IsI(uint8_t b) { return b == 'I' || b == 'i'; }
bool IsD(uint8_t b) { return b == 'D' || b == 'd'; }

}  // namespace

// Passing an earlier result as crc continues the sum over a further piece. Running it over data
// followed by its own CRC, low byte first, ends at 0, and ReceiveStep relies on that.
uint16_t ZelCrc16(const void* data, size_t length, uint16_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>(kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

// Resets counters and flags but leaves old bytes in rx and raw; the zero counts make them
// unreachable.
void cZelFrame::ResetReceiver() {
  st_.frameReady = false;
  st_.badFrame = false;
  st_.frameLength = 0;
  st_.dataLeft = 0;
  st_.readCursor = 0;
  st_.rxState = kRxHunt;
  st_.rawCount = 0;
  st_.rawNext = 0;
}

ZelStatus cZelFrame::SendWhole(const void* data, int32_t length, float seconds, ZelStatus failStatus) {
  int32_t n = lower_->Write(data, length, seconds, 1);
  if (n == length) return ZEL_OK;
  return n < 0 ? static_cast<ZelStatus>(n) : failStatus;
}

// Once the device is open, a failure closes it again, and state_ changes after the handshake has
// succeeded, so a failed Connect can simply be repeated.
ZelStatus cZelFrame::Connect() {
  if (state_ != ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  ResetReceiver();
  ZelStatus st = lower_->Connect();
  if (st < 0) return st;
  st = SendWhole("\r", 1, 30.0f, ZEL_CONNECT_FAILED);
  if (st < 0) {
    lower_->Disconnect();
    return st;
  }
  st = Handshake();
  if (st < 0) {
    lower_->Disconnect();
    return st;
  }
  state_ = ZEL_CALLING;
  return ZEL_OK;
}

// Hunts for the prompt "ID=" (any case), sends the marker and waits for it to come back whole.
// Each read is bounded by the idle deadline, so a short idle limit is honoured.
ZelStatus cZelFrame::Handshake() {
  // Steps 1 to 3 match the prompt and steps 4 to 8 match the five bytes of the echoed marker.
  int step = 1;
  float idle = kIdleLong;
  int resends = 0;
  uint32_t deadline = ZelDeadline(idle);
  for (;;) {
    // ZelDeadline(0) is the current tick, so leftMs is the idle time remaining; with 500 ms left
    // the read waits at most 0.5 s, not the usual 2 s.
    auto leftMs = static_cast<int32_t>(deadline - ZelDeadline(0));
    float limit = std::min(kHandshakeRead, std::max(leftMs, 0) / 1000.0f);
    uint8_t b = 0;
    int32_t n = lower_->Read(&b, 1, limit);
    if (n < 0) return static_cast<ZelStatus>(n);
    if (n == 0) {
      if (!ZelDeadlinePassed(deadline)) continue;
      // The count covers the whole handshake and is not reset by incoming bytes: the eighth idle
      // period without an answer ends it.
      if (resends == kMaxResends) return ZEL_DEVICE_TIMEOUT;
      ZelStatus st = SendWhole("\r", 1, 1.0f, ZEL_CONNECT_FAILED);
      if (st < 0) return st;
      ++resends;
      idle = kIdleLong;
      deadline = ZelDeadline(idle);
      // After a new carriage return the far side may prompt again, so matching restarts at the
      // prompt even if the marker was already sent.
      step = 1;
      continue;
    }
    switch (step) {
      case 1:
        if (IsI(b)) {
          step = 2;
          idle = kIdleShort;
        } else {
          idle = kIdleLong;
        }
        break;
      case 2:
        step = IsD(b) ? 3 : IsI(b) ? 2 : 1;
        break;
      case 3:
        if (b == '=') {
          ZelStatus st = SendWhole(kMarker, sizeof kMarker, 2.0f, ZEL_CONNECT_FAILED);
          if (st < 0) return st;
          step = 4;
          idle = kIdleLong;
        } else {
          step = IsI(b) ? 2 : 1;
        }
        break;
      case 4:
        if (b == kFlag) {
          step = 5;
          idle = kIdleShort;
        } else {
          idle = kIdleLong;
        }
        break;
      case 5:
        step = b == 0x00 ? 6 : 4;
        break;
      case 6:
        step = b == 0x00 ? 7 : b == kFlag ? 5 : 4;
        break;
      case 7:
        step = b == kFlag ? 8 : 4;
        break;
      case 8:
        if (b == kCr) return ZEL_OK;
        // The flag matched at step 7 may really open the marker. A 0x00 here therefore counts as
        // its second byte and leads to step 6, while another flag counts as its first.
        step = b == kFlag ? 5 : b == 0x00 ? 6 : 4;
        break;
    }
    // Each byte received renews the limit, which thus measures silence and not the length of the
    // handshake.
    deadline = ZelDeadline(idle);
  }
}

ZelStatus cZelFrame::Disconnect() {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  state_ = ZEL_CLOSED;
  return lower_->Disconnect();
}

ZelStatus cZelFrame::Flush() {
  ZelStatus st = lower_->Flush();
  // Runs after the device flush and whatever its result, so no half-received frame survives to be
  // joined to later bytes.
  ResetReceiver();
  return st;
}

int32_t cZelFrame::Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length < 0 || (length > 0 && !data)) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t crc = ZelCrc16(p, static_cast<size_t>(length));
  // Low byte first, which is the order that makes the receiver's sum over data and check bytes
  // come out at 0.
  const uint8_t check[2] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};

  // The size must match exactly what put writes below, since put does not check bounds. The single
  // data byte 0x41 has CRC 0x30C0 and gives 7E 41 C0 30 7E 0D, six bytes; each stuffed byte adds
  // one more.
  size_t size = 3 + 2;  // flags, terminator and the check bytes
  for (int32_t i = 0; i < length; ++i) size += NeedsStuffing(p[i]) ? 2 : 1;
  for (uint8_t c : check) size += NeedsStuffing(c) ? 1 : 0;
  if (size > INT32_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size]);
  if (!frame) return ZEL_MEMORY_ALLOCATION_FAILED;

  size_t out = 0;
  auto put = [&](uint8_t b) {
    if (NeedsStuffing(b)) {
      frame[out++] = kEscape;
      b ^= 0x20;
    }
    frame[out++] = b;
  };
  frame[out++] = kFlag;
  for (int32_t i = 0; i < length; ++i) put(p[i]);
  for (uint8_t c : check) put(c);
  frame[out++] = kFlag;
  frame[out++] = kCr;

  const auto total = static_cast<int32_t>(size);
  int32_t n = lower_->Write(frame.get(), total, seconds, endOfMessage);
  // The caller learns the number of data bytes, not the larger stuffed size.
  if (n == total) return length;
  return n < 0 ? n : static_cast<ZelStatus>(ZEL_WRITING_FRAME);
}

int32_t cZelFrame::ReceiveStep() {
  // A waiting frame blocks further decoding, because the next one would overwrite rx. Raw bytes
  // behind it stay in raw for a later step.
  if (st_.frameReady) return 0;
  if (st_.rawNext >= st_.rawCount) {
    // Zero seconds asks only for what is there already; the waiting is done by the loop in Read.
    int32_t n = lower_->Read(st_.raw.data(), static_cast<int32_t>(st_.raw.size()), 0.0f);
    if (n < 0) return n;
    st_.rawCount = static_cast<int16_t>(std::min<int32_t>(n, static_cast<int32_t>(st_.raw.size())));
    st_.rawNext = 0;
  }
  int32_t examined = 0;
  while (st_.rawNext < st_.rawCount) {
    uint8_t b = st_.raw[st_.rawNext++];
    ++examined;
    switch (st_.rxState) {
      case kRxHunt:
        if (b == kFlag) {
          st_.frameLength = 0;
          st_.rxState = kRxInFrame;
        }
        break;
      case kRxInFrame:
        if (b == kEscape) {
          st_.rxState = kRxEscaped;
        } else if (b == kFlag) {
          st_.rxState = kRxAfterFlag;
        } else if (st_.frameLength >= kMaxStored) {
          // An overlong frame is dropped without setting badFrame, so Read does not report it.
          st_.rxState = kRxHunt;
        } else {
          st_.rx[st_.frameLength++] = b;
        }
        break;
      case kRxEscaped:
        // The sender turns a flag in the data into 0x7D 0x5E, so a bare flag after an escape means
        // the frame is broken.
        if (b == kFlag || st_.frameLength >= kMaxStored) {
          st_.rxState = kRxHunt;
        } else {
          st_.rx[st_.frameLength++] = static_cast<uint8_t>(b ^ 0x20);
          st_.rxState = kRxInFrame;
        }
        break;
      case kRxAfterFlag:
        if (b == kCr) {
          if (st_.frameLength < 2) {
            st_.badFrame = true;
            st_.rxState = kRxHunt;
          } else if (ZelCrc16(st_.rx.data(), static_cast<size_t>(st_.frameLength)) == 0) {
            st_.frameReady = true;
            // A frame without data still becomes ready with dataLeft 0; Read then returns 0 and
            // releases it.
            st_.dataLeft = static_cast<int16_t>(st_.frameLength - 2);
            st_.readCursor = 0;
            st_.rxState = kRxHunt;
            return examined;
          } else {
            // The loop goes on after this, so the same pass may also complete a good frame; Read
            // reports the damage first and delivers that frame on the next call.
            st_.badFrame = true;
          }
        } else {
          // The flag opened a new frame. Taking it so (rather than hunting again) keeps the receiver
          // from staying out of step once a closing flag was lost or a frame was dropped as too long.
          st_.frameLength = 0;
          if (b == kEscape) {
            st_.rxState = kRxEscaped;
          } else {
            // A second flag in a row is taken as the opening flag and not stored.
            if (b != kFlag) st_.rx[st_.frameLength++] = b;
            st_.rxState = kRxInFrame;
          }
        }
        break;
    }
  }
  return examined;
}

// With seconds at 0 or below there is no overall limit to wait out: an idle line returns 0 at
// once.
int32_t cZelFrame::Read(void* buffer, int32_t length, float seconds) {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length < 0 || (length > 0 && !buffer)) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  const bool limited = seconds > 0;
  const uint32_t deadline = limited ? ZelDeadline(seconds) : 0;
  uint32_t silence = 0;
  bool examinedAny = false;
  for (;;) {
    if (st_.badFrame) {
      st_.badFrame = false;
      return ZEL_BAD_CRC;
    }
    if (st_.frameReady) {
      // What does not fit stays for later calls: a frame of 100 bytes read with length 60 comes as
      // 60 and then 40. Data from two frames is not joined in one call.
      int32_t n = std::min<int32_t>(length, st_.dataLeft);
      std::memcpy(buffer, st_.rx.data() + st_.readCursor, static_cast<size_t>(n));
      st_.readCursor = static_cast<int16_t>(st_.readCursor + n);
      st_.dataLeft = static_cast<int16_t>(st_.dataLeft - n);
      if (st_.dataLeft == 0) st_.frameReady = false;
      return n;
    }
    int32_t examined = ReceiveStep();
    if (examined < 0) return examined;
    if (examined > 0) {
      silence = ZelDeadline(kSilence);
      examinedAny = true;
      continue;
    }
    if (limited && !ZelDeadlinePassed(deadline)) continue;
    // Once bytes have been examined, the time limit alone does not end the call; it waits until
    // the line has been silent for a second, so a frame in progress can finish.
    if (!examinedAny || ZelDeadlinePassed(silence)) return 0;
  }
}

void cZelFrame::CopyFrom(const cZelFrame& other) {
  // Copies a half-decoded frame and unread raw bytes too, so this layer resumes exactly where the
  // other stood.
  st_ = other.st_;
}

void cZelFrame::Assign(const cZelFrame& other) {
  if (&other != this) CopyFrom(other);
}
