// Fuzz target: arbitrary bytes as the pager unit's identification, status, message header and stored
// data, read the way the unit's replies are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pmu/pmublocks.h"
#include "pmu/pmureplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t count = static_cast<size_t>(data[0]) << 8 | data[1];
  const size_t recordSize = static_cast<size_t>(data[2]) << 8 | data[3];
  const bool flag = data[4] & 1;
  data += 5;
  size -= 5;

  // Replies reach the readers in a zero-filled 64-byte buffer, headers in 21 bytes.
  uint8_t reply[kPmuReplySize] = {};
  std::memcpy(reply, data, std::min(size, sizeof reply));
  PmuUnitRecord record;
  PmuReadIdentity(reply, record);
  PmuReadStatus(reply, flag, record);
  uint8_t header[kPmuHeaderSize] = {};
  std::memcpy(header, data, std::min(size, sizeof header));
  PmuMessage message;
  PmuReadHeader(header, flag, message);

  std::vector<uint8_t> stored(data, data + size);
  uint8_t unit[kPmuUnitDataSize] = {};
  PmuCopyRecords(stored.data(), stored.size(), count, recordSize, unit);
  return 0;
}
