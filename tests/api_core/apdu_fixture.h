// An APDU layer over an in-memory lower layer, with helpers that spell out wire bytes.
#pragma once
#include <string>

#include "fake_layer.h"
#include "codec/zelapdu.h"

namespace zeltest {

// APDU length form: one byte up to 127, else 0x80 | (n - 1) and n bytes.
inline std::string ApduLength(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  for (size_t v = n; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  return static_cast<char>(0x80 | (bytes.size() - 1)) + bytes;
}

// Base-128 field length.
inline std::string FieldLength(size_t n) {
  std::string bytes(1, static_cast<char>(n & 0x7F));
  for (n >>= 7; n; n >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (n & 0x7F)));
  return bytes;
}

inline std::string Field(int tag, const std::string& value) {
  return static_cast<char>(tag) + FieldLength(value.size()) + value;
}

// A whole APDU: type, length, one-byte invoke ID, body.
inline std::string Apdu(int type, int invokeId, const std::string& body) {
  std::string rest = Bytes({0x02, 0x01, invokeId}) + body;
  return static_cast<char>(type) + ApduLength(rest.size()) + rest;
}

// A Result carrying op and the given result fields (the inner length is in the APDU length form).
inline std::string Result(int invokeId, int op, const std::string& fields) {
  std::string inner = Bytes({0x02, 0x01, op}) + fields;
  return Apdu(0xA2, invokeId, "\x30" + ApduLength(inner.size()) + inner);
}

struct ApduOverFake {
  explicit ApduOverFake(bool tracking = true) : apdu(&lower) {
    apdu.SetTracking(tracking);
    apdu.Connect();
  }
  FakeLayer lower;
  cZelApdu apdu;
};

}  // namespace zeltest
