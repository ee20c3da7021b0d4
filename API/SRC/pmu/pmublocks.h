// Block transfers with the pager unit in both directions (SOH/STX blocks, ACK/NAK/EOT/CAN).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pmu/pmustatus.h"

// Called for each block taken: (buffer, received count, capacity, block counter); 1 goes on.
using PmuBlockFn = std::function<int(uint8_t* buffer, size_t& received, size_t capacity, uint32_t counter)>;
// Called for each block confirmed: (data, confirmed offset, length, counter); 1 goes on.
using PmuSendFn = std::function<int(const uint8_t* data, size_t confirmed, size_t length, uint32_t counter)>;

inline constexpr size_t kPmuHeaderSize = 21;

// Receives into buffer up to size bytes and returns the count in size. With header, the first 21 bytes
// of the first block go there instead of into the buffer. Data running 1,024 bytes past the capacity
// end the transfer with CAN and 30082.
PmuStatus PmuReceiveBlocks(uint8_t* buffer, size_t* size, uint8_t* header = nullptr, const PmuBlockFn& fn = {});
// Sends length bytes in 128-byte blocks; the confirmed length comes back in length.
PmuStatus PmuSendBlocks(const uint8_t* data, size_t* length, const PmuSendFn& progress = {});
