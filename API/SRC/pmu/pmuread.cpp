// Reading the next message stored in the unit.
#include <cstring>

#include "pmu/pmu.h"
#include "pmu/pmublocks.h"
#include "pmu/pmulink.h"
#include "pmu/pmuunit.h"

namespace {
constexpr int kAttempts = 4;
constexpr uint16_t kDefaultTextSize = 511;
}  // namespace

PmuStatus PmuReadMessage(PmuMessage* message) {
  if (!message || !message->text) return PMU_INVALID_PARM;
  // The terminator is written after the text, so the buffer needs one byte more than this
  // capacity: 512 bytes for the default of 511.
  const uint16_t capacity = message->textSize ? message->textSize : kDefaultTextSize;
  char* text = message->text;
  // Kept, like the text pointer, because the whole structure is reset before reading.
  const uint32_t callerWord = message->callerWord;
  *message = PmuMessage{};
  message->text = text;
  message->callerWord = callerWord;
  text[0] = 0;

  PmuStatus s = PAGER_OK;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    PmuDrainInput();
    s = PmuCommandAnswer("1b", {}, PMU_NO_MESSAGES);
    // Only silence or a failed read is worth repeating; a refusal is a real answer and ends the
    // loop.
    if (s != PMU_NO_BYTE && s != PMU_READ_FAIL) break;
  }
  if (s != PAGER_OK) return s;

  PmuDrainInput();
  uint8_t header[kPmuHeaderSize] = {};
  size_t size = capacity;
  if ((s = PmuReceiveBlocks(reinterpret_cast<uint8_t*>(text), &size, header)) != PAGER_OK) return s;

  PmuReadHeader(header, PmuUnit().dateSwap, *message);
  // In these cases the received length is set to 0, so the text comes back empty.
  if ((PmuUnit().model == 1000 && size == 0) || (message->flags & 0x80)) {
    message->kind = kPmuKindNoText;
    size = 0;
  } else {
    while (size > 0 && text[size - 1] == 0) --size;
    while (size > 0 && text[size - 1] == 0x03) --size;
    message->kind = kPmuKindReceived;
  }
  // Trailing zeros go first, then trailing 0x03 bytes: 'A', 'B', 0x03, 0, 0 becomes "AB".
  text[size] = 0;
  message->textSize = static_cast<uint16_t>(size);
  return PAGER_OK;
}
