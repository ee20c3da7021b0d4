// A line's device configuration: our own versioned byte layout, checked wherever it is taken in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zeltapi {

struct LineConfig {
  uint32_t speed = 19200;          // port speed while the modem is driven
  char dialMode = 'T';             // 'T' tone, 'P' pulse
  bool hardwareFlow = true;        // CTS/RTS after connecting
  uint16_t dialTimeoutSeconds = 60;
};

// Layout (little-endian): "ZLCF", u16 version 1, u16 length 16, u32 speed, u8 dial mode, u8 flow (0/1),
// u16 dial time-out in seconds (1..255).
constexpr size_t kLineConfigSize = 16;

// The port speeds a configuration may name, slowest first.
std::span<const uint32_t> LineSpeeds();

std::vector<uint8_t> EncodeLineConfig(const LineConfig& config);
// False, leaving out alone, for anything but a well-formed configuration of this version.
bool DecodeLineConfig(const void* data, size_t size, LineConfig& out);

}  // namespace zeltapi
