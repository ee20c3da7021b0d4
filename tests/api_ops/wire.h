// Building the service's APDUs for dialogue tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

// Base 128, high group first, with the top bit set on all bytes but the last: 300 splits into 02
// and 2C and becomes 82 2C.
inline Bytes Len(size_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  Bytes out;
  for (size_t v = n; v; v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(v & 0x7F));
  for (size_t i = 0; i + 1 < out.size(); ++i) out[i] |= 0x80;
  return out;
}
// The APDU length form: 0x80 | (n - 1), then n bytes.
inline Bytes ApduLen(size_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  Bytes v;
  for (size_t x = n; x; x >>= 8) v.insert(v.begin(), static_cast<uint8_t>(x));
  // For 300 the value bytes are 01 2C, so the prefix is 0x81 and the result 81 01 2C.
  v.insert(v.begin(), static_cast<uint8_t>(0x80 | (v.size() - 1)));
  return v;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Fields use Len, while the APDU wrappers below use ApduLen. The two agree only under 0x80: 200 is
// 81 48 here but 80 C8 there.
inline Bytes Field(uint8_t tag, const Bytes& value) { return Cat({{tag}, Len(value.size()), value}); }
inline Bytes Seq(const Bytes& contents) { return Field(0x30, contents); }
inline Bytes Ctx(uint8_t n, const Bytes& contents) { return Field(static_cast<uint8_t>(0xA0 | n), contents); }
// Takes the fewest bytes that keep the sign: 127 is 7F, 128 needs 00 80, and -128 is 80. Testing
// len < 4 first keeps the shift from reaching the sign bit.
inline Bytes Int(uint8_t n, int32_t v) {
  Bytes b;
  int len = 1;
  while (len < 4 && !(v >= -(1 << (8 * len - 1)) && v < (1 << (8 * len - 1)))) ++len;
  for (int i = len - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return Field(static_cast<uint8_t>(0x80 | n), b);
}
// Unlike Int it adds no sign byte, so 128 is the single byte 80; the do-while gives zero one 00
// byte.
inline Bytes UInt(uint8_t n, uint32_t v) {
  Bytes b;
  do {
    b.insert(b.begin(), static_cast<uint8_t>(v));
    v >>= 8;
  } while (v);
  return Field(static_cast<uint8_t>(0x80 | n), b);
}
inline Bytes Str(uint8_t n, const std::string& s) { return Field(static_cast<uint8_t>(0x80 | n), Bytes(s.begin(), s.end())); }
inline Bytes Id(uint16_t id) {
  return id > 255 ? Bytes{0x02, 0x02, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}
                  : Bytes{0x02, 0x01, static_cast<uint8_t>(id)};
}
// Built from the inside out, since each length needs its finished contents: id 1, op 3 and no
// fields give A2 08 02 01 01 30 03 02 01 03.
inline Bytes Result(uint16_t id, uint8_t op, const Bytes& fields) {
  Bytes inner = Cat({{0x02, 0x01, op}, fields});
  Bytes body = Cat({Id(id), {0x30}, ApduLen(inner.size()), inner});
  return Cat({{0xA2}, ApduLen(body.size()), body});
}
inline Bytes EmptyResult(uint16_t id) {
  Bytes body = Id(id);
  return Cat({{0xA2}, ApduLen(body.size()), body});
}
inline Bytes Error(uint16_t id, const Bytes& value) {
  Bytes body = Cat({Id(id), value});
  return Cat({{0xA3}, ApduLen(body.size()), body});
}
inline Bytes Reject(uint16_t id, uint8_t code) {
  Bytes body = Cat({Id(id), {0x80, 0x01, code}});
  return Cat({{0xA4}, ApduLen(body.size()), body});
}
// The operation follows the id directly, without the 0x30 wrapper of Result, and arg must already
// be encoded.
inline Bytes Invoke(uint16_t id, uint8_t op, const Bytes& arg) {
  Bytes body = Cat({Id(id), {0x02, 0x01, op}, arg});
  return Cat({{0xA1}, ApduLen(body.size()), body});
}

}  // namespace wire
