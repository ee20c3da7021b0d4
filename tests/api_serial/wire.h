// The far end's view of the serial line, written apart from the library: CRC, frames and TPDUs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeltest {

using Bytes = std::vector<uint8_t>;

// CRC-16/ARC computed bit by bit.
inline uint16_t ArcCrc(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

inline Bytes Stuffed(const Bytes& data) {
  Bytes out;
  for (uint8_t b : data) {
    if (b == 0x11 || b == 0x13 || b == 0x0D || b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(b ^ 0x20);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// A whole frame around data; badCrc spoils the check.
inline Bytes Framed(const Bytes& data, bool badCrc = false) {
  Bytes body = data;
  uint16_t crc = ArcCrc(data) ^ (badCrc ? 0x0101 : 0);
  body.push_back(crc & 0xFF);
  body.push_back(crc >> 8);
  Bytes out{0x7E};
  Bytes s = Stuffed(body);
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0x7E);
  out.push_back(0x0D);
  return out;
}

// The data of one whole frame, or nothing when it is not a well-formed frame with a good check.
inline std::optional<Bytes> Unframed(const Bytes& frame) {
  if (frame.size() < 5 || frame.front() != 0x7E || frame[frame.size() - 2] != 0x7E || frame.back() != 0x0D)
    return std::nullopt;
  Bytes body;
  for (size_t i = 1; i + 2 < frame.size(); ++i) {
    uint8_t b = frame[i];
    if (b == 0x7E) return std::nullopt;
    if (b == 0x7D) {
      if (++i + 2 >= frame.size()) return std::nullopt;
      b = frame[i] ^ 0x20;
    }
    body.push_back(b);
  }
  if (body.size() < 2 || ArcCrc(body) != 0) return std::nullopt;
  body.resize(body.size() - 2);
  return body;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// TPDUs of the far end.
inline const Bytes kCR = {0x0B, 0xE1, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A, 0x85, 0x01, 0x01};
inline const Bytes kCC = {0x08, 0xD1, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A};
inline Bytes DR(uint8_t reason) { return {0x06, 0x80, 0x00, 0x00, 0x00, 0x00, reason}; }
inline Bytes AK(uint8_t n) { return {0x04, 0xC1, 0x00, 0x00, n}; }
inline Bytes RJ(uint8_t n) { return {0x04, 0x51, 0x00, 0x00, n}; }
inline Bytes ER(uint8_t r) { return {0x04, 0x70, 0x00, 0x00, r}; }
inline Bytes DT(uint8_t s, const Bytes& data) { return Cat({0x04, 0xF0, 0x00, 0x00, s}, data); }

inline const Bytes kMarker = {0x7E, 0x00, 0x00, 0x7E, 0x0D};

}  // namespace zeltest
