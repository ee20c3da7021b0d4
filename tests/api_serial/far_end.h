// The simulated service's side of the serial line in the shorthand the dialogue tests write: its CRC,
// frames and transport units.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial_dialin.h"
#include "serial_frames.h"
#include "serial_tpdu.h"

namespace zeltest {

using Bytes = std::vector<uint8_t>;

inline uint16_t ArcCrc(const Bytes& data) { return peer::SerialCrc16(data); }

// A whole frame around data; badCrc spoils the check.
inline Bytes Framed(const Bytes& data, bool badCrc = false) { return peer::EncodeFrame(data, badCrc); }

// The data of one whole frame, or nothing when it is not a well-formed frame with a good check.
inline std::optional<Bytes> Unframed(const Bytes& frame) {
  peer::FrameReader reader;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (reader.Feed(frame[i]) == peer::FrameReader::Event::Frame && i + 1 == frame.size()) return reader.Data();
  }
  return std::nullopt;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Transport units of the far end.
inline const Bytes kCR(peer::ExpectedConnectRequest().begin(), peer::ExpectedConnectRequest().end());
inline const Bytes kCC = peer::ConnectConfirmTpdu();
inline Bytes DR(uint8_t reason) { return peer::DisconnectTpdu(reason); }
inline Bytes AK(uint8_t n) { return peer::AckTpdu(n); }
inline Bytes RJ(uint8_t n) { return peer::RejectTpdu(n); }
inline Bytes ER(uint8_t r) { return peer::ErrorTpdu(r); }
// seq carries the last-unit bit.
inline Bytes DT(uint8_t seq, const Bytes& data) { return peer::DataTpdu(seq, (seq & peer::kLastUnit) != 0, data); }

inline const Bytes kMarker = peer::kDialInMarker;

}  // namespace zeltest
