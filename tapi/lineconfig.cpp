/*
 * Turns a LineConfig into its 16 stored bytes and back, independent of the host's byte order.
 * Decoding checks each field, so bytes that pass it encode again to the very same bytes. Encoding
 * checks nothing: a value out of range is written, and then refused by the next decode.
 */
#include "lineconfig.h"

#include <algorithm>
#include <cstring>

namespace zeltapi {
namespace {

constexpr uint8_t kMagic[4] = {'Z', 'L', 'C', 'F'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first: 19200 is 0x4B00 and becomes the bytes 00 4B 00 00.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

}  // namespace

std::span<const uint32_t> LineSpeeds() { return kSpeeds; }

std::vector<uint8_t> EncodeLineConfig(const LineConfig& config) {
  std::vector<uint8_t> b(kLineConfigSize, 0);
  std::memcpy(b.data(), kMagic, 4);
  Put16(&b[4], kVersion);
  Put16(&b[6], kLineConfigSize);
  Put32(&b[8], config.speed);
  b[12] = static_cast<uint8_t>(config.dialMode);
  b[13] = config.hardwareFlow ? 1 : 0;
  Put16(&b[14], config.dialTimeoutSeconds);
  return b;
}

bool DecodeLineConfig(const void* data, size_t size, LineConfig& out) {
  // The exact size is settled first, which keeps the fixed offsets below inside the buffer. An
  // empty vector ends here too.
  if (!data || size != kLineConfigSize) return false;
  const auto* b = static_cast<const uint8_t*>(data);
  if (std::memcmp(b, kMagic, 4) != 0 || Get16(b + 4) != kVersion || Get16(b + 6) != kLineConfigSize) return false;
  LineConfig c;
  c.speed = Get32(b + 8);
  c.dialMode = static_cast<char>(b[12]);
  c.dialTimeoutSeconds = Get16(b + 14);
  if (std::find(std::begin(kSpeeds), std::end(kSpeeds), c.speed) == std::end(kSpeeds)) return false;
  // A flow byte above 1 is refused rather than read as true, since encoding would turn it into 1.
  if ((c.dialMode != 'T' && c.dialMode != 'P') || b[13] > 1) return false;
  if (c.dialTimeoutSeconds < 1 || c.dialTimeoutSeconds > 255) return false;
  c.hardwareFlow = b[13] == 1;
  out = c;
  return true;
}

}  // namespace zeltapi
