// Readers of the unit's replies: identification, status, message header and stored data. Plain
// functions over bytes, so that any reply, however short or odd, is read within its bounds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pmu/pmutypes.h"

inline constexpr size_t kPmuReplySize = 64;
inline constexpr size_t kPmuUnitDataSize = 784;
inline constexpr size_t kPmuReplySlots = 16;
inline constexpr size_t kPmuSlotOffset = 283;
inline constexpr size_t kPmuSlotSize = 16;

// The value of the first digits characters of text read as hexadecimal (hex) or decimal; 0 when
// they do not start with a digit.
uint32_t PmuParseNumber(const char* text, bool hex, size_t digits);

// "hh:mm AM dd/dd/dd" (17 characters, no terminator) from the hour, minute and three date fields
// at the given positions; the hour on the 12-hour dial, "00" shown as "12".
void PmuFormatTime(const uint8_t* reply, const size_t positions[5], char out[17]);

// Identity reply of command "17" (64 bytes, zero-filled after what came) into the record; true for
// the 1000 model's identification words.
bool PmuReadIdentity(const uint8_t reply[kPmuReplySize], PmuUnitRecord& record);

struct PmuStatusLayout {
  uint16_t recordCount = 0;
  uint16_t recordSize = 0;
};
// Status reply of command "18" into the record, and the layout of the stored data.
PmuStatusLayout PmuReadStatus(const uint8_t reply[kPmuReplySize], bool padded, PmuUnitRecord& record);

// The 21-byte header of a received message into it; the date fields swapped when asked.
void PmuReadHeader(const uint8_t header[21], bool dateSwap, PmuMessage& message);

// Copies the first 16 records of the stored data (received bytes of it) into the reply slots.
void PmuCopyRecords(const uint8_t* data, size_t received, size_t recordCount, size_t recordSize,
                    uint8_t unitData[kPmuUnitDataSize]);
