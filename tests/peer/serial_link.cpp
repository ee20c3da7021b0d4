/*
 * Plays the service's end of a serial call. Accept feeds line bytes to the dial-in until it is
 * answered, then to the frame reader, until a connection request gets its scripted answer. After
 * that ReadMessage and WriteMessage both draw units through NextUnit, and data arriving during a
 * write lands in inbox_ for a later read. Replies go out through Send, which the silence fault can
 * mute, and SendFrame, which numbers, records and writes the frame.
 */
#include "serial_link.h"

#include <algorithm>

namespace peer {
namespace {

// A declared message length beyond this is taken as garbage: the message ends with its marked unit.
constexpr uint64_t kMaxMessage = 1u << 20;
// How long, in real time, a message under way waits for the client's next bytes before a read gives up.
constexpr int kUnderwayMs = 50;

uint8_t Next7(uint8_t n) { return static_cast<uint8_t>((n + 1) & 0x7F); }

}  // namespace

// options_ is declared before dialIn_, so it is already filled when dialIn_ is built from it; the
// parameter has been moved from by then.
SerialLink::SerialLink(int fd, SerialOptions options)
    : line_(fd), options_(std::move(options)), dialIn_(options_.dialIn) {}

// Leaves faults_ alone, so faults set before Accept hold for the new call.
void SerialLink::Reset() {
  dialIn_ = DialInAnswer(options_.dialIn);
  reader_.Reset();
  held_ = false;
  connected_ = ackOwed_ = lastMarked_ = false;
  sendSeq_ = recvSeq_ = 0;
  framesSent_ = unitsSent_ = unitsReceived_ = 0;
  inbox_.clear();
  markedEnds_.clear();
  events_.clear();
}

LinkResult SerialLink::DialInByte(uint8_t byte, bool& answered) {
  std::vector<uint8_t> reply;
  answered = dialIn_.Feed(byte, reply);
  if (answered) reader_.Reset();
  return reply.empty() ? LinkResult::Ok : line_.Write(reply);
}

LinkResult SerialLink::Accept(int timeoutMs) {
  Reset();
  const LineDeadline deadline = LineDeadline::In(timeoutMs);
  bool dialed = false;
  int requests = 0;
  for (;;) {
    uint8_t b = 0;
    LinkResult r = line_.Next(b, deadline);
    if (r != LinkResult::Ok) return r;
    if (!dialed) {
      r = DialInByte(b, dialed);
      if (r != LinkResult::Ok) return r;
      continue;
    }
    bool unit = false, strayCr = false;
    r = TakeByte(b, unit, strayCr);
    if (r != LinkResult::Ok) return r;
    // dialed takes the new result, so the bytes that follow go to the dial-in again until it is
    // answered.
    if (strayCr) {
      // The client did not get the marker back and starts the dial-in again.
      r = DialInByte(b, dialed);
      if (r != LinkResult::Ok) return r;
      continue;
    }
    if (!unit || unit_.kind != TpduKind::ConnectRequest) continue;
    const std::span<const uint8_t> expected = ExpectedConnectRequest();
    if (!std::equal(frame_.begin(), frame_.end(), expected.begin(), expected.end())) {
      r = Send(ErrorTpdu(kErBadHeader));
      if (r != LinkResult::Ok) return r;
      continue;
    }
    ++requests;
    switch (options_.connect) {
      case ConnectAnswer::Silence:
        continue;
      case ConnectAnswer::StrayAck:
        // The second matching request falls through to the confirm; mismatched ones were not
        // counted.
        if (requests == 1) {
          r = Send(AckTpdu(0));
          if (r != LinkResult::Ok) return r;
          continue;
        }
        [[fallthrough]];
      case ConnectAnswer::Confirm:
        r = Send(ConnectConfirmTpdu());
        if (r != LinkResult::Ok) return r;
        connected_ = true;
        return LinkResult::Ok;
      case ConnectAnswer::Disconnect:
        r = Send(DisconnectTpdu(options_.disconnectReason));
        return r != LinkResult::Ok ? r : LinkResult::Closed;
      case ConnectAnswer::Error:
        r = Send(ErrorTpdu(kErUnknownCode));
        return r != LinkResult::Ok ? r : LinkResult::Error;
    }
  }
}

LinkResult SerialLink::TakeByte(uint8_t byte, bool& unit, bool& strayCr) {
  unit = strayCr = false;
  switch (reader_.Feed(byte)) {
    case FrameReader::Event::None:
      return LinkResult::Ok;
    case FrameReader::Event::Stray:
      strayCr = byte == 0x0D;
      return LinkResult::Ok;
    case FrameReader::Event::Damaged:
      events_.push_back({true, true, {}});
      return LinkResult::Ok;
    case FrameReader::Event::Frame:
      break;
  }
  // unit_.data is a span into frame_, so it is good only until the next frame is stored here. A
  // held unit stays whole because NextUnit hands it out before reading further bytes.
  frame_ = reader_.Data();
  events_.push_back({true, false, frame_});
  uint8_t reason = 0;
  if (!ParseTpdu(frame_, unit_, reason)) return Send(ErrorTpdu(reason));
  unit = true;
  return LinkResult::Ok;
}

LinkResult SerialLink::NextUnit(const LineDeadline& deadline) {
  if (held_) {
    held_ = false;
    return LinkResult::Ok;
  }
  for (;;) {
    uint8_t b = 0;
    LinkResult r = line_.Next(b, deadline);
    if (r != LinkResult::Ok) return r;
    bool unit = false, strayCr = false;
    r = TakeByte(b, unit, strayCr);
    if (r != LinkResult::Ok || unit) return r;
  }
}

LinkResult SerialLink::Common() {
  switch (unit_.kind) {
    case TpduKind::Data: {
      // With recvSeq_ 5, unit 5 is taken and answered with 6; if it comes again, 5 no longer
      // matches and 6 is sent once more without storing the data twice.
      if ((unit_.number & 0x7F) != recvSeq_) return Send(AckTpdu(recvSeq_));  // repeated or misplaced: not taken
      recvSeq_ = Next7(recvSeq_);
      inbox_.insert(inbox_.end(), unit_.data.begin(), unit_.data.end());
      if (unit_.number & kLastUnit) markedEnds_.push_back(inbox_.size());
      // Only units taken are counted, and before Send, so silence from unit n already covers the
      // acknowledgement of unit n.
      const int index = unitsReceived_++;
      if (faults_.droppedAcks.count(index)) {
        ackOwed_ = true;
        return LinkResult::Ok;
      }
      return Send(AckTpdu(recvSeq_));
    }
    case TpduKind::Ack:
      // The client acknowledges on its side after a silence: an acknowledgement it missed goes again.
      if (!ackOwed_) return LinkResult::Ok;
      ackOwed_ = false;
      return Send(AckTpdu(recvSeq_));
    case TpduKind::Disconnect:
      connected_ = false;
      return LinkResult::Closed;
    default:
      return LinkResult::Ok;
  }
}

// Cuts one message off the front of inbox_, or returns false and leaves inbox_ as it is while more
// bytes are needed.
bool SerialLink::TakeMessage(std::vector<uint8_t>& apdu) {
  if (inbox_.size() < 2) return false;
  uint64_t total = 0;
  const uint8_t first = inbox_[1];
  const size_t n = (first & 0x7F) + 1u;
  if (first < 0x80) {
    total = 2u + first;
  } else if (n <= 4) {
    if (inbox_.size() < 2 + n) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | inbox_[2 + i];
    total = 2 + n + value;
  }
  if (total == 0 || total > kMaxMessage) {
    // No length to go by: the message is what came up to the unit marked last.
    if (markedEnds_.empty()) return false;
    total = markedEnds_.front();
  }
  if (inbox_.size() < total) return false;
  apdu.assign(inbox_.begin(), inbox_.begin() + static_cast<ptrdiff_t>(total));
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<ptrdiff_t>(total));
  lastMarked_ = false;
  std::deque<size_t> rest;
  // Marks are offsets from the front of inbox_ and must move with it: after a message of 300
  // bytes, marks 300 and 450 set lastMarked_ and leave 150.
  for (size_t end : markedEnds_) {
    if (end == total) lastMarked_ = true;
    if (end > total) rest.push_back(end - total);
  }
  markedEnds_.swap(rest);
  return true;
}

LinkResult SerialLink::ReadMessage(std::vector<uint8_t>& apdu, int timeoutMs) {
  const LineDeadline deadline = LineDeadline::In(timeoutMs);
  for (;;) {
    // Tried before connected_ is looked at, so a message already complete is still delivered after
    // a disconnect.
    if (TakeMessage(apdu)) return LinkResult::Ok;
    if (!connected_) return LinkResult::Closed;
    // When the loop goes round again after a Timeout the deadline has passed, yet new bytes are
    // taken because Fill reads before it looks at the deadline.
    LinkResult r = NextUnit(deadline);
    // A message under way is read on while the client's next bytes keep coming.
    if (r == LinkResult::Timeout && (!inbox_.empty() || reader_.InFrame()) && line_.Arrives(kUnderwayMs)) continue;
    if (r == LinkResult::Ok) r = Common();
    if (r != LinkResult::Ok) return r;
  }
}

LinkResult SerialLink::Drain() {
  for (;;) {
    LinkResult r = NextUnit(LineDeadline::In(0));
    if (r == LinkResult::Timeout) return LinkResult::Ok;
    if (r != LinkResult::Ok) return r;
    if (unit_.kind != TpduKind::Ack || (unit_.number & 0x7F) != sendSeq_) {
      held_ = true;
      return LinkResult::Ok;
    }
    r = Common();
    if (r != LinkResult::Ok) return r;
  }
}

LinkResult SerialLink::WriteMessage(const std::vector<uint8_t>& apdu) {
  if (!connected_) return LinkResult::Closed;
  // The client repeats its acknowledgement after every silent period while the service prepares
  // its answer: taken as answers to the first unit, they would make it go again once for each.
  const LinkResult drained = Drain();
  if (drained != LinkResult::Ok) return drained;
  const std::span<const uint8_t> all(apdu);
  size_t offset = 0;
  // The body runs once even for an empty message, which goes out as one empty unit marked last.
  // 2000 bytes become units of 1019 and 981.
  do {
    const size_t length = std::min(kUnitData, all.size() - offset);
    const std::vector<uint8_t> dt = DataTpdu(sendSeq_, offset + length == all.size(), all.subspan(offset, length));
    const int index = unitsSent_++;
    LinkResult r = Send(dt);
    if (r == LinkResult::Ok && faults_.duplicateUnits.count(index)) r = Send(dt);
    // Counts the first sending too: 9 tries are one sending and up to eight repeats. Silent
    // periods, rejects and acknowledgements that still expect this unit draw on the same count.
    int tries = options_.tries;
    while (r == LinkResult::Ok) {
      r = NextUnit(LineDeadline::In(options_.silentPeriodMs));
      if (r == LinkResult::Timeout) {
        r = --tries > 0 ? Send(dt) : LinkResult::Timeout;
        continue;
      }
      if (r != LinkResult::Ok) break;
      const uint8_t n = unit_.number & 0x7F;
      // Only the number after this unit's own confirms it: for unit 127 that is 0, as numbers have
      // 7 bits.
      if (unit_.kind == TpduKind::Ack && n == Next7(sendSeq_)) {
        sendSeq_ = n;
        break;
      }
      if (unit_.kind == TpduKind::Ack || unit_.kind == TpduKind::Reject) {
        if (unit_.kind == TpduKind::Ack) r = Common();
        // The client still expects this unit: it goes again.
        if (r == LinkResult::Ok && n == sendSeq_) r = --tries > 0 ? Send(dt) : LinkResult::Timeout;
        continue;
      }
      // Data is stored and acknowledged while waiting; a disconnect returns Closed and ends the
      // loop.
      r = Common();
    }
    if (r != LinkResult::Ok) return r;
    offset += length;
  } while (offset < all.size());
  return LinkResult::Ok;
}

LinkResult SerialLink::WriteRaw(const std::vector<uint8_t>& bytes) { return line_.Write(bytes); }

// Goes past Send and leaves sendSeq_ and unitsSent_ as they are, but still takes a frame number.
LinkResult SerialLink::SendTpdu(std::span<const uint8_t> tpdu) { return SendFrame(tpdu); }

void SerialLink::Close() {
  if (!connected_) return;
  connected_ = false;
  // Sent even when the silence fault is on, and its result is dropped.
  SendFrame(DisconnectTpdu(options_.disconnectReason));
}

bool SerialLink::Silent() const { return faults_.silentFromUnit >= 0 && unitsReceived_ > faults_.silentFromUnit; }

LinkResult SerialLink::Send(std::span<const uint8_t> tpdu) { return Silent() ? LinkResult::Ok : SendFrame(tpdu); }

LinkResult SerialLink::SendFrame(std::span<const uint8_t> tpdu) {
  // Numbers only the frames that get this far: a unit muted in Send takes no number and leaves no
  // event.
  const bool corrupt = faults_.badCheckFrames.count(framesSent_++) != 0;
  events_.push_back({false, false, {tpdu.begin(), tpdu.end()}});
  return line_.Write(EncodeFrame(tpdu, corrupt));
}

}  // namespace peer
