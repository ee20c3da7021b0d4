/*
 * Builds and reads transport units as plain bytes. Byte 0 counts the header bytes after itself,
 * byte 1 is the code, and byte 4 of short and data units holds the value or sequence number.
 * ParseTpdu fills a Tpdu from a sound header, or gives the reason to send back through ErrorTpdu.
 */
#include "serial_tpdu.h"

#include <algorithm>

namespace peer {
namespace {

constexpr uint8_t kConnectRequest[] = {0x0B, 0xE1, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A, 0x85, 0x01, 0x01};

std::vector<uint8_t> Short(uint8_t code, uint8_t value) { return {0x04, code, 0x00, 0x00, value}; }

}  // namespace

std::span<const uint8_t> ExpectedConnectRequest() { return kConnectRequest; }

std::vector<uint8_t> ConnectConfirmTpdu() { return {0x08, 0xD1, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A}; }

std::vector<uint8_t> DisconnectTpdu(uint8_t reason) { return {0x06, 0x80, 0x00, 0x00, 0x00, 0x00, reason}; }

std::vector<uint8_t> DataTpdu(uint8_t seq, bool last, std::span<const uint8_t> data) {
  // Bytes 2 and 3 stay 0 from the vector. A full unit has 5 + 1019 bytes, which with two check
  // bytes just reaches FrameReader's limit of 1026.
  std::vector<uint8_t> t(5 + data.size());
  t[0] = 0x04;
  t[1] = 0xF0;
  t[4] = static_cast<uint8_t>((seq & 0x7F) | (last ? kLastUnit : 0));
  std::copy(data.begin(), data.end(), t.begin() + 5);
  return t;
}

std::vector<uint8_t> AckTpdu(uint8_t next) { return Short(0xC1, static_cast<uint8_t>(next & 0x7F)); }
std::vector<uint8_t> RejectTpdu(uint8_t next) { return Short(0x51, static_cast<uint8_t>(next & 0x7F)); }
std::vector<uint8_t> ErrorTpdu(uint8_t reason) { return Short(0x70, reason); }

bool ParseTpdu(std::span<const uint8_t> frame, Tpdu& out, uint8_t& errorReason) {
  errorReason = kErBadHeader;
  if (frame.size() < 2) return false;
  const size_t li = frame[0];
  if (li < 4 || li > 20 || frame.size() < li + 1) return false;
  const uint8_t code = frame[1];
  size_t minLi = 4;
  if (code == 0xF0 || code == 0x70) {
    out.kind = code == 0xF0 ? TpduKind::Data : TpduKind::Error;
  } else if (code == 0x80) {
    out.kind = TpduKind::Disconnect;
    minLi = 6;
  } else if ((code & 0xF0) == 0x50 || (code & 0xF0) == 0xC0) {
    // Drops the low four bits: 0xC1, as AckTpdu sends it, becomes Ack (0xC0).
    out.kind = static_cast<TpduKind>(code & 0xF0);
  } else if ((code & 0xF0) == 0xD0 || (code & 0xF0) == 0xE0) {
    out.kind = static_cast<TpduKind>(code & 0xF0);
    minLi = 5;
  } else {
    errorReason = kErUnknownCode;
    return false;
  }
  if (li < minLi) {
    errorReason = kErShortHeader;
    return false;
  }
  // In range, since li is at least 4 and the frame holds li + 1 bytes or more.
  out.number = frame[4];
  // A view into frame, so the caller must keep those bytes while it uses out.
  out.data = out.kind == TpduKind::Data ? frame.subspan(li + 1) : std::span<const uint8_t>{};
  return true;
}

}  // namespace peer
