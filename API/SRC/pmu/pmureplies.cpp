/*
 * Decodes the unit's fixed-position replies into records and messages. Numbers mostly arrive as
 * digit characters and go through PmuParseNumber, while some counts are raw byte pairs with the
 * high byte first. PmuReadStatus returns the record count and size that describe a record block,
 * the form of data PmuCopyRecords places in the unit data. The functions keep no state and do not
 * check reply lengths, so callers must pass full-sized replies.
 */
#include "pmu/pmureplies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pmu/pmublocks.h"

namespace {

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t Number(const uint8_t* p, bool hex, size_t digits) {
  return PmuParseNumber(reinterpret_cast<const char*>(p), hex, digits);
}

}  // namespace

// Stops at the first character that is not a digit of the base and returns what it has, 0 if there
// was none. "1b" gives 27 in hex and 1 in decimal. More than eight hex digits would overflow the
// result.
uint32_t PmuParseNumber(const char* text, bool hex, size_t digits) {
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexDigit(static_cast<uint8_t>(text[i]));
    if (d < 0 || (!hex && d > 9)) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  return value;
}

// Takes the positions of hour, minute and the three date fields in output order. Two-digit fields
// make the text exactly 17 characters, so out is filled completely and gets no terminator.
void PmuFormatTime(const uint8_t* reply, const size_t positions[5], char out[17]) {
  uint32_t hour = Number(reply + positions[0], false, 2);
  uint32_t minute = Number(reply + positions[1], false, 2);
  uint32_t shown = hour >= 13 && hour <= 23 ? hour - 12 : hour;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u %s %02u/%02u/%02u", shown, minute, hour < 12 ? "AM" : "PM",
                Number(reply + positions[2], false, 2), Number(reply + positions[3], false, 2),
                Number(reply + positions[4], false, 2));
  // Only hour 0 starts with "00": 00:05 becomes 12:05 AM, while 12:05 stays as it is with PM.
  if (text[0] == '0' && text[1] == '0') text[0] = '1', text[1] = '2';
  std::memcpy(out, text, 17);
}

// The fields are stored before the check, so the record is changed even when the result is false.
bool PmuReadIdentity(const uint8_t reply[kPmuReplySize], PmuUnitRecord& record) {
  std::memcpy(record.identity1, reply, 10);
  std::memcpy(record.identity4, reply + 10, 4);
  std::memcpy(record.identity2, reply + 23, 10);
  record.rawIdentity = reply[14];
  record.identWord1 = static_cast<uint16_t>(Number(reply + 15, true, 4));
  record.identWord2 = static_cast<uint16_t>(Number(reply + 19, true, 4));
  return record.identWord1 == 0x3333 && record.identWord2 == 0x4444;
}

PmuStatusLayout PmuReadStatus(const uint8_t reply[kPmuReplySize], bool padded, PmuUnitRecord& record) {
  PmuStatusLayout layout;
  const uint32_t v = Number(reply + 1, true, 1);
  if (padded) {
    record.statusBits = static_cast<uint16_t>(v);
    record.transmitterOn = 1;
    layout = {16, 15};
  } else {
    // Bits 1 to 3 of the digit select one table value and bit 0 is kept. Digit 'D' is 13: index 6
    // gives 0x10, and with bit 0 the result is 0x11. An odd first digit adds 0x2.
    static constexpr uint16_t kBits[8] = {0, 0, 4, 0, 8, 0, 0x10, 0x20};
    uint16_t bits = static_cast<uint16_t>(kBits[(v >> 1) & 7] | (v & 1));
    if (Number(reply, true, 1) & 1) bits |= 0x2;
    record.statusBits = bits;
    record.transmitterOn = reply[4] != '0';
    layout.recordCount = static_cast<uint16_t>(reply[30] * 256 + reply[31]);
    layout.recordSize = static_cast<uint16_t>(reply[32] * 256 + reply[33]);
    record.furtherFlag = reply[16] != '0';
  }
  record.rawStatus[0] = reply[5];
  record.rawStatus[1] = reply[6];
  record.inRange = reply[3] == '0';
  record.statusValues[0] = static_cast<uint16_t>(reply[12] * 256 + reply[13]);
  record.statusValues[1] = static_cast<uint16_t>(reply[14] * 256 + reply[15]);
  // The date fields at 24 and 26 are exchanged on output.
  static constexpr size_t kClock[5] = {20, 22, 26, 24, 28};
  PmuFormatTime(reply, kClock, record.clock);
  return layout;
}

void PmuReadHeader(const uint8_t header[kPmuHeaderSize], bool dateSwap, PmuMessage& message) {
  message.header0 = header[0];
  message.header1 = header[1];
  message.msgNumber = header[2];
  message.flags = header[3];
  message.partFlag = 1;
  message.cleared1 = 0;
  message.cleared2 = 0;
  static constexpr size_t kTime[5] = {5, 8, 13, 16, 19};
  PmuFormatTime(header, kTime, message.time);
  if (dateSwap) {
    // Characters 9 and 10 are the first date field, 12 and 13 the second; swapping them in place
    // turns 07/04 into 04/07.
    std::swap(message.time[9], message.time[12]);
    std::swap(message.time[10], message.time[13]);
  }
}

void PmuCopyRecords(const uint8_t* data, size_t received, size_t recordCount, size_t recordSize,
                    uint8_t unitData[kPmuUnitDataSize]) {
  if (recordSize == 0) return;
  // Takes whole records only and never more than there are slots: 100 bytes with a record size of
  // 16 allow at most 6.
  const size_t records = std::min({recordCount, kPmuReplySlots, received / recordSize});
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* record = data + i * recordSize;
    uint8_t* slot = unitData + kPmuSlotOffset + i * kPmuSlotSize;
    const size_t copied = std::min<size_t>(15, recordSize);
    std::memcpy(slot, record, copied);
    // The last byte of a record is its text length. Everything from there to position 15 becomes
    // spaces, which also clears leftovers after a short text.
    const size_t length = std::min<size_t>(record[recordSize - 1], 15);
    for (size_t p = length; p < 15; ++p) slot[p] = ' ';
  }
}
