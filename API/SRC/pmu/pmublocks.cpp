/*
 * Moves data to and from the pager unit in numbered blocks, with the receiving side setting the
 * pace. When receiving, each round sends one response byte, NAK to ask for a block or ACK to
 * accept the last one, and then reads a block; when sending, nothing goes out until the unit's
 * first NAK. Both directions commit progress only after a block is accepted, so a repeat starts
 * from the last committed state. They work on the process-wide port of the link layer, which must
 * be open, and two transfers must not overlap.
 */
#include "pmu/pmublocks.h"

#include <algorithm>
#include <cstring>

#include "pmu/pmulink.h"
#include "tick.h"

namespace {

constexpr uint32_t kSilenceMs = 10000;
// Counts failures rather than repeats: the fourth failure in a row ends the transfer, so a block
// is asked for or sent at most four times. An accepted block restores the full count.
constexpr int kRetries = 4;
constexpr size_t kSmallBlock = 128;
constexpr size_t kLargeBlock = 1024;
constexpr size_t kOverrunLimit = 1024;

// Results of a transfer, mapped to statuses.
enum Result { kOk, kMidTimeout, kRetriesUsed, kNoStart, kReadFail, kCancelled, kOverrun };

// The return after the switch covers a value outside the enum.
PmuStatus Map(Result r) {
  switch (r) {
    case kOk: return PAGER_OK;
    case kMidTimeout: return PMU_NO_BYTE;
    case kRetriesUsed: return PMU_STATUS_FAIL;
    case kNoStart: return PMU_ACK_TIME_EXPIRED;
    case kReadFail: return PMU_READ_FAIL;
    case kCancelled: return PMU_USER_INTERRUPT;
    case kOverrun: return PMU_READ_PROTOCOL;
  }
  return PMU_READ_PROTOCOL;
}

// With a 32-bit tick count the unsigned difference survives the wrap: from 0xFFFFFFF0 to 0x10 it
// gives 32. Exactly 10000 ms does not yet count as silence.
bool SilentSince(uint32_t since) { return zel::TickCount() - since > kSilenceMs; }

// One block being received: its bytes go to the header, the buffer or nowhere.
struct Sink {
  uint8_t* buffer;
  size_t capacity;
  uint8_t* header;
  size_t headerGot = 0;
  size_t received = 0;
  size_t dropped = 0;

  // The header is filled first and only once, since headerGot carries over between blocks. Bytes
  // beyond the capacity are counted but not stored, which lets the caller tolerate padding yet
  // stop a runaway transfer.
  void Put(uint8_t b) {
    if (header && headerGot < kPmuHeaderSize) {
      header[headerGot++] = b;
    } else if (received < capacity) {
      buffer[received++] = b;
    } else {
      ++dropped;
    }
  }
};

}  // namespace

PmuStatus PmuReceiveBlocks(uint8_t* buffer, size_t* size, uint8_t* header, const PmuBlockFn& fn) {
  if (!size || (!buffer && *size)) return PMU_INVALID_PARM;
  Sink sink{buffer, *size, header};
  // The first response is a NAK, which is also what asks the unit to start.
  uint8_t response = kPmuNak;
  uint8_t expected = 1;
  int retries = kRetries;
  // State after the last accepted block. Data bytes enter the sink before the whole block has
  // arrived, so retry needs these values to take them back.
  size_t keptReceived = 0, keptHeader = 0, keptDropped = 0;
  uint32_t counter = 0;
  Result result = kNoStart;
  bool done = false;

  // Forgets the unfinished block and asks for it again; false when the retries are used up.
  auto retry = [&](Result whenUsedUp) {
    sink.received = keptReceived;
    sink.headerGot = keptHeader;
    sink.dropped = keptDropped;
    response = kPmuNak;
    if (--retries > 0) return true;
    result = whenUsedUp;
    return false;
  };

  while (!done && retries > 0) {
    PmuStatus s = PmuWriteByte(response);
    if (s != PAGER_OK) return s;
    const uint32_t sent = zel::TickCount();
    // Waiting for a block start; stray bytes count as silence.
    size_t blockSize = 0, trailer = 0;
    bool restart = false;
    while (!blockSize) {
      uint8_t b = 0;
      s = PmuReadByte(&b);
      if (s == PMU_READ_FAIL || s == PMU_PORT_NOT_CONNECTED) {
        *size = sink.received;
        return Map(kReadFail);
      }
      if (s == PAGER_OK && b == kPmuEot) {
        // The end mark is acknowledged here because leaving the loop skips the response at its
        // top.
        PmuWriteByte(kPmuAck);
        done = true;
        result = kOk;
        break;
      }
      if (s == PAGER_OK && b == kPmuSoh) blockSize = kSmallBlock, trailer = 1;
      else if (s == PAGER_OK && b == kPmuStx) blockSize = kLargeBlock, trailer = 2;
      else if (SilentSince(sent)) {
        restart = true;
        break;
      }
    }
    if (done) break;
    if (restart) {
      if (!retry(kNoStart)) break;
      continue;
    }
    // Block number, its complement, the data and the trailer.
    uint8_t number = 0;
    bool timedOut = false;
    // Two bytes for the number and its complement, then data and trailer: 131 bytes after SOH,
    // 1028 after STX.
    const size_t total = 2 + blockSize + trailer;
    for (size_t i = 0; i < total; ++i) {
      uint8_t b = 0;
      for (;;) {
        s = PmuReadByte(&b);
        if (s == PAGER_OK) break;
        if (s != PMU_NO_BYTE) {
          *size = sink.received;
          return Map(kReadFail);
        }
        // Measured from the response byte, not from the last byte received, so the 10 seconds
        // cover the wait for the start and the whole block together.
        if (SilentSince(sent)) {
          timedOut = true;
          break;
        }
      }
      if (timedOut) break;
      if (i == 0) number = b;
      else if (i >= 2 && i < 2 + blockSize) sink.Put(b);
    }
    if (timedOut) {
      if (!retry(kMidTimeout)) break;
      continue;
    }
    if (number != expected) {
      if (!retry(kRetriesUsed)) break;
      continue;
    }
    // The count runs over the whole transfer. With a 21-byte header and a capacity of 511, one
    // 1024-byte block drops 492 bytes and is still accepted.
    if (sink.dropped > kOverrunLimit) {
      PmuWriteByte(kPmuCan);
      result = kOverrun;
      break;
    }
    // Numbers run from 1 to 255 and go back to 1; 0 is not used.
    expected = expected == 255 ? 1 : expected + 1;
    if (fn && fn(buffer, sink.received, sink.capacity, counter++) != 1) {
      PmuWriteByte(kPmuCan);
      result = kCancelled;
      break;
    }
    // The callback gets the count by reference and may change it, for example to 0 after taking
    // the data. The limit keeps later writes inside the buffer.
    sink.received = std::min(sink.received, sink.capacity);
    keptReceived = sink.received;
    keptHeader = sink.headerGot;
    keptDropped = sink.dropped;
    response = kPmuAck;
    retries = kRetries;
  }
  *size = sink.received;
  return Map(result);
}

PmuStatus PmuSendBlocks(const uint8_t* data, size_t* length, const PmuSendFn& progress) {
  if (!length || (!data && *length)) return PMU_INVALID_PARM;
  const size_t total = *length;
  uint8_t number = 1;
  int retries = kRetries;
  size_t confirmed = 0;
  uint32_t counter = 0;
  uint32_t since = zel::TickCount();
  bool started = false;
  Result result = kOk;

  // Builds the block from number and confirmed, which change only on ACK, so calling it again
  // repeats the same block. A short last block is filled with zeros, and the one-byte sum covers
  // them too: for 130 bytes, the second block has 2 data bytes and 126 zeros.
  auto sendBlock = [&]() -> PmuStatus {
    uint8_t block[3 + kSmallBlock + 1];
    block[0] = kPmuSoh;
    block[1] = number;
    block[2] = static_cast<uint8_t>(~number);
    std::memset(block + 3, 0, kSmallBlock);
    if (confirmed < total) std::memcpy(block + 3, data + confirmed, std::min(kSmallBlock, total - confirmed));
    uint8_t sum = 0;
    for (size_t i = 0; i < kSmallBlock; ++i) sum = static_cast<uint8_t>(sum + block[3 + i]);
    block[3 + kSmallBlock] = sum;
    for (uint8_t b : block) {
      PmuStatus s = PmuWriteByte(b);
      if (s != PAGER_OK) return s;
    }
    since = zel::TickCount();
    return PAGER_OK;
  };

  for (;;) {
    uint8_t b = 0;
    PmuStatus s = PmuReadByte(&b);
    if (s == PMU_READ_FAIL || s == PMU_PORT_NOT_CONNECTED) {
      result = kReadFail;
      break;
    }
    const bool got = s == PAGER_OK;
    // Before the first NAK other bytes are ignored, and the wait is counted from the call.
    if (!started) {
      if (got && b == kPmuNak) {
        started = true;
        if ((s = sendBlock()) != PAGER_OK) return s;
      } else if (SilentSince(since)) {
        result = kNoStart;
        break;
      }
      continue;
    }
    if (got && b == kPmuAck) {
      retries = kRetries;
      // Limited to the total so that padding is not reported as sent. With a length of 0, one
      // block of zeros is still sent, and its ACK ends the transfer.
      confirmed = std::min(total, confirmed + kSmallBlock);
      bool cancel = progress && progress(data, confirmed, total, counter++) != 1;
      if (cancel || confirmed >= total) {
        // A cancelled transfer also ends with EOT. Cancelling on the last block reports the
        // interrupt even though all data was confirmed.
        PmuWriteByte(kPmuEot);
        if (cancel) result = kCancelled;
        break;
      }
      number = number == 255 ? 1 : number + 1;
      if ((s = sendBlock()) != PAGER_OK) return s;
    } else if (got && b == kPmuNak) {
      if (--retries <= 0) {
        result = kRetriesUsed;
        break;
      }
      if ((s = sendBlock()) != PAGER_OK) return s;
    } else if (SilentSince(since)) {
      // Both conditions are needed, because number is 1 again after block 255 while confirmed is
      // then above 0.
      result = number == 1 && confirmed == 0 ? kNoStart : kMidTimeout;
      break;
    }
  }
  *length = confirmed;
  return Map(result);
}
