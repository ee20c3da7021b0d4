/*
 * Carries a byte stream over a framing layer as numbered units, each acknowledged before the next
 * one is sent. Write fills the send buffer and SendUnitAndWaitAck sends it, while Read empties the
 * receive buffer. Both rely on Wait, which reads frames, answers them and moves the sequence
 * numbers in st_. Connect must succeed first, since it resets st_ and sets the state that Write,
 * Read and Disconnect check. A Read whose wait fails closes the connection again.
 */
#include "link/zeltransport.h"

#include <algorithm>
#include <cstring>

#include "link/zeldeadline.h"

namespace {

constexpr uint8_t kCodeCR = 0xE1;
constexpr uint8_t kCodeDR = 0x80;
constexpr uint8_t kCodeDT = 0xF0;
constexpr uint8_t kCodeAK = 0xC1;
constexpr uint8_t kCodeRJ = 0x51;
constexpr uint8_t kCodeER = 0x70;
constexpr uint8_t kLastUnit = 0x80;
constexpr uint8_t kSeqMask = 0x7F;

constexpr uint8_t kErBadHeader = 0x00;
constexpr uint8_t kErUnknownCode = 0x02;
constexpr uint8_t kErTooShort = 0x03;
constexpr uint8_t kDisconnectReason = 0x80;

constexpr int kMinLi = 4;
constexpr int kMaxLi = 20;
constexpr float kTpduWrite = 60.0f;

// Sequence numbers run from 0 to 127, so 127 is followed by 0.
uint8_t Next(uint8_t seq) { return static_cast<uint8_t>((seq + 1) & kSeqMask); }

}  // namespace

// A short write is a failure, because one TPDU must stay one frame; a negative result from below
// is passed on unchanged.
ZelStatus cZelTransport::SendTpdu(const uint8_t* tpdu, int32_t length, int32_t endOfMessage) {
  int32_t n = lower_->Write(tpdu, length, kTpduWrite, endOfMessage);
  if (n == length) return ZEL_OK;
  return n < 0 ? static_cast<ZelStatus>(n) : static_cast<ZelStatus>(ZEL_WRITING_TPDU);
}

ZelStatus cZelTransport::SendShort(uint8_t code, uint8_t value) {
  // The first byte counts the bytes after itself: 5 in all, so 4.
  const uint8_t tpdu[] = {0x04, code, 0x00, 0x00, value};
  return SendTpdu(tpdu, sizeof tpdu, 1);
}

ZelStatus cZelTransport::SendConnectRequest() {
  static constexpr uint8_t kCR[] = {0x0B, kCodeCR, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A, 0x85, 0x01, 0x01};
  return SendTpdu(kCR, sizeof kCR, 1);
}

ZelStatus cZelTransport::Map(Got got) {
  switch (got) {
    case Got::Failed:
      return ZelLastError;
    case Got::Nothing:
      return ZEL_DEVICE_TIMEOUT;
    default:
      return ZEL_READING_TPDU;
  }
}

// Reads frames until one gives the caller a result; repeated or damaged ones are dealt with here
// and the loop goes on. Each silent read costs a try: with tries at 9 on an open connection, eight
// silences are each followed by an AK and the ninth returns Nothing.
cZelTransport::Got cZelTransport::Wait(bool polling) {
  int32_t triesLeft = st_.tries;
  const float silent = polling ? 0.0f : st_.wait;
  auto fail = [](ZelStatus st) {
    ZelLastError = st;
    return Got::Failed;
  };
  // Drops what the framing layer holds and answers the peer with a TPDU of ours.
  auto reject = [&](uint8_t code, uint8_t value) -> ZelStatus {
    ZelStatus st = lower_->Flush();
    return st < 0 ? st : SendShort(code, value);
  };
  for (;;) {
    // Each TPDU is one frame, so one read brings the whole unit and its length can be checked.
    int32_t n = lower_->Read(in_.data(), kUnitSize, silent);
    if (n < 0 && n != ZEL_BAD_CRC) return fail(static_cast<ZelStatus>(n));
    if (n <= 0) {
      if (n == ZEL_BAD_CRC) {
        ZelStatus st = lower_->Flush();
        if (st < 0) return fail(st);
        --triesLeft;
      } else if (--triesLeft <= 0 || polling) {
        return Got::Nothing;
      }
      if (!st_.connecting) {
        ZelStatus st = SendShort(kCodeAK, st_.recvSeq);
        if (st < 0) return fail(st);
      }
      continue;
    }
    const int li = in_[0];
    // in_[4] is read below, so at least 4 header bytes must follow the length byte, and the frame
    // must hold the whole header it announces.
    if (li < kMinLi || li > kMaxLi || n < 1 + li) {
      ZelStatus st = reject(kCodeER, kErBadHeader);
      if (st < 0) return fail(st);
      continue;
    }
    const uint8_t code = in_[1];
    if (code == kCodeER) return Got::ER;
    if (code == kCodeDR) {
      if (li >= 6) return Got::DR;
      ZelStatus st = reject(kCodeER, kErTooShort);
      return fail(st < 0 ? st : static_cast<ZelStatus>(ZEL_READING_TPDU));
    }
    if (code == kCodeDT) {
      const uint8_t seq = in_[4] & kSeqMask;
      // Only the expected unit is taken, and its AK names the one after it: unit 5 is answered
      // with 6.
      if (seq == st_.recvSeq) {
        st_.recvSeq = Next(st_.recvSeq);
        ZelStatus st = SendShort(kCodeAK, st_.recvSeq);
        if (st < 0) return fail(st);
        st_.recvCount = static_cast<int16_t>(n - 1 - li);
        st_.recvPos = 0;
        std::memcpy(st_.recv.data(), in_.data() + 1 + li, static_cast<size_t>(st_.recvCount));
        return Got::DT;
      }
      // Any other number is dropped and answered with the number still expected, so a unit
      // repeated after a lost AK is not delivered twice.
      ZelStatus st = reject(kCodeAK, st_.recvSeq);
      if (st < 0) return fail(st);
      continue;
    }
    switch (code >> 4) {
      case 0x5:
        return Got::RJ;
      case 0xC: {
        const uint8_t ack = in_[4] & kSeqMask;
        // The peer names the unit it wants next, which confirms the one in send: 127 is confirmed
        // by 0. Resetting sendCount empties the buffer.
        if (ack == Next(st_.sendSeq)) {
          st_.sendCount = kDtHeader;
          st_.sendSeq = Next(st_.sendSeq);
          return Got::AK;
        }
        ZelStatus st = ZEL_OK;
        if (st_.connecting) {
          st = SendConnectRequest();
        } else if (ack == st_.sendSeq) {
          // The peer still wants the current unit, so it goes out again from the buffer if it
          // holds data, with the same end-of-message mark.
          if (--triesLeft <= 0) return Got::Nothing;
          if (st_.sendCount > kDtHeader) st = SendTpdu(st_.send.data(), st_.sendCount, st_.lastUnit ? 1 : 0);
        } else {
          st = reject(kCodeRJ, st_.recvSeq);
        }
        if (st < 0) return fail(st);
        continue;
      }
      case 0xD:
      case 0xE: {
        if (li >= 5) return (code >> 4) == 0xD ? Got::CC : Got::CR;
        ZelStatus st = reject(kCodeER, kErTooShort);
        return fail(st < 0 ? st : static_cast<ZelStatus>(ZEL_READING_TPDU));
      }
      default: {
        ZelStatus st = reject(kCodeER, kErUnknownCode);
        return fail(st < 0 ? st : static_cast<ZelStatus>(ZEL_READING_TPDU));
      }
    }
  }
}

ZelStatus cZelTransport::Connect() {
  if (state_ != ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  st_.sendSeq = 0;
  st_.recvSeq = 0;
  st_.sendCount = kDtHeader;
  st_.recvPos = 0;
  st_.recvCount = 0;
  st_.lastUnit = true;
  st_.tries = 9;
  st_.wait = 11.0f;
  ZelStatus st = lower_->Connect();
  if (st < 0) return st;
  // While this is set, Wait sends no AK on silence and answers an AK that confirms nothing by
  // repeating the request.
  st_.connecting = true;
  st = SendConnectRequest();
  Got got = st < 0 ? Got::Failed : Wait(false);
  st_.connecting = false;
  if (got == Got::CC) {
    state_ = ZEL_CALLING;
    return ZEL_OK;
  }
  if (st >= 0) st = Map(got);
  lower_->Disconnect();
  return st;
}

// Puts the header in the first 5 bytes of send, in front of the data Write placed there. Unit 3
// ends its header with 0x03, or 0x83 when it is the last of the message. The buffer is emptied by
// the AK in Wait, so after a failure the data stays pending.
ZelStatus cZelTransport::SendUnitAndWaitAck(bool last) {
  st_.send[0] = 0x04;
  st_.send[1] = kCodeDT;
  st_.send[2] = 0x00;
  st_.send[3] = 0x00;
  st_.send[4] = static_cast<uint8_t>(st_.sendSeq | (last ? kLastUnit : 0));
  st_.lastUnit = last;
  ZelStatus st = SendTpdu(st_.send.data(), st_.sendCount, last ? 1 : 0);
  if (st < 0) return st;
  Got got = Wait(false);
  return got == Got::AK ? static_cast<ZelStatus>(ZEL_OK) : Map(got);
}

// 2000 bytes with endOfMessage go out as units of 1019 and 981 bytes, the second marked last.
// Without endOfMessage a partly filled unit waits in send for the next call. Once the deadline has
// passed the result can be less than length; negative seconds mean no deadline.
int32_t cZelTransport::Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length < 0 || (length > 0 && !data)) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  // With nothing pending no TPDU is due, so one that has arrived stops the write before any data
  // is taken.
  if (st_.sendCount == kDtHeader) {
    Got got = Wait(true);
    if (got == Got::Failed) return ZelLastError;
    if (got == Got::DR) return ZEL_DISCONNECT_REQUESTED;
    if (got != Got::Nothing) return ZEL_READING_TPDU;
  }
  const bool limited = seconds >= 0;
  const uint32_t deadline = limited ? ZelDeadline(seconds) : 0;
  const auto* p = static_cast<const uint8_t*>(data);
  int32_t taken = 0;
  while (taken < length) {
    const int32_t space = kUnitSize - st_.sendCount;
    const int32_t rest = length - taken;
    const int32_t piece = std::min(space, rest);
    std::memcpy(st_.send.data() + st_.sendCount, p + taken, static_cast<size_t>(piece));
    st_.sendCount = static_cast<int16_t>(st_.sendCount + piece);
    taken += piece;
    const bool last = rest <= space && endOfMessage;
    if (st_.sendCount == kUnitSize || last) {
      ZelStatus st = SendUnitAndWaitAck(last);
      if (st < 0) return st;
    }
    if (limited && ZelDeadlinePassed(deadline)) break;
  }
  // Sends a partial unit left by an earlier call when this call adds no bytes but ends the
  // message.
  if (st_.sendCount > kDtHeader && endOfMessage) {
    ZelStatus st = SendUnitAndWaitAck(true);
    if (st < 0) return st;
  }
  return taken;
}

int32_t cZelTransport::Read(void* buffer, int32_t length, float seconds) {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length < 0 || (length > 0 && !buffer)) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  const bool limited = seconds >= 0;
  const uint32_t deadline = limited ? ZelDeadline(seconds) : 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t delivered = 0;
  while (delivered < length) {
    if (st_.recvPos >= st_.recvCount) {
      Got got;
      do {
        got = Wait(false);
      } while (got == Got::AK);
      if (got != Got::DT) {
        // The status is taken before Disconnect, because Map may read it from ZelLastError.
        ZelStatus st = got == Got::DR ? static_cast<ZelStatus>(ZEL_DISCONNECT_REQUESTED) : Map(got);
        Disconnect();
        return st;
      }
      // The unit just received stays in recv for the next call.
      if (limited && ZelDeadlinePassed(deadline)) return delivered;
    }
    const int32_t n = std::min<int32_t>(length - delivered, st_.recvCount - st_.recvPos);
    std::memcpy(out + delivered, st_.recv.data() + st_.recvPos, static_cast<size_t>(n));
    st_.recvPos = static_cast<int16_t>(st_.recvPos + n);
    delivered += n;
  }
  return length;
}

ZelStatus cZelTransport::Disconnect() {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (state_ == ZEL_CALLING) {
    const uint8_t dr[] = {0x06, kCodeDR, 0x00, 0x00, 0x00, 0x00, kDisconnectReason};
    SendTpdu(dr, sizeof dr, 1);  // the line is going down either way
  }
  state_ = ZEL_CLOSED;
  return lower_->Disconnect();
}

// Wait calls the lower layer's Flush instead of this one, which would also drop the unit that may
// have to be sent again.
ZelStatus cZelTransport::Flush() {
  st_.recvPos = 0;
  st_.recvCount = 0;
  st_.sendCount = kDtHeader;
  return lower_->Flush();
}

void cZelTransport::CopyFrom(const cZelTransport& other) {
  st_ = other.st_;
}

void cZelTransport::Assign(const cZelTransport& other) {
  if (&other != this) CopyFrom(other);
}
