// An APDU layer over an in-memory lower layer, with helpers that spell out the far end's wire bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apdu_codec.h"

#include "fake_layer.h"
#include "codec/zelapdu.h"

namespace zeltest {

// The far end's bytes come from the simulated service's codec.
inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline std::vector<uint8_t> Octets(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// APDU length form: one byte up to 127, else 0x80 | (n - 1) and n bytes.
inline std::string ApduLength(size_t n) {
  std::vector<uint8_t> out;
  peer::WriteApduLength(out, static_cast<int64_t>(n));
  return Text(out);
}

// Base-128 field length.
inline std::string FieldLength(size_t n) {
  std::vector<uint8_t> out;
  peer::WriteFieldLength(out, static_cast<uint32_t>(n));
  return Text(out);
}

// One field: the tag byte as given, the length, the value.
inline std::string Field(int tag, const std::string& value) {
  std::vector<uint8_t> out;
  peer::Node::Raw(static_cast<uint8_t>(tag), Octets(value)).WriteTo(out);
  return Text(out);
}

// A whole APDU of any type byte (valid or not): type, length, one-byte invoke ID, body.
inline std::string Apdu(int type, int invokeId, const std::string& body) {
  std::string rest = Bytes({0x02, 0x01, invokeId}) + body;
  return static_cast<char>(type) + ApduLength(rest.size()) + rest;
}

// A Result carrying op and the given result fields as they stand.
inline std::string Result(int invokeId, int op, const std::string& fields) {
  return Text(peer::BuildResult(static_cast<uint16_t>(invokeId), op, {peer::Node::Verbatim(Octets(fields))}));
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
