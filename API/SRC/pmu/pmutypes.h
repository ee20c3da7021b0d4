// The records shared between the pager-unit functions and their caller: messages, the unit's
// identification and the unit information.
#pragma once
#include <cstdint>

// (stage, a, b) -> 1 to go on. Stages: 1 block percent, 2 part number and count, 3 final status,
// 4 the unit's status bits 0x1 and 0x2.
using PmuProgressProc = int (*)(int stage, int a, int b);

inline constexpr signed char kPmuKindNew = -3;
inline constexpr signed char kPmuKindReceived = -6;
inline constexpr signed char kPmuKindReply = -7;
inline constexpr signed char kPmuKindNoText = -9;
inline constexpr int kPmuMaxRecipients = 8;

struct PmuMessage {
  uint16_t header0 = 0;
  uint16_t header1 = 0;
  char time[17] = {};  // 17 characters, no terminator of its own
  uint16_t cleared1 = 0;
  uint16_t partFlag = 0;
  uint16_t status = 0;
  uint16_t cleared2 = 0;
  uint16_t msgNumber = 0;
  uint16_t flags = 0;  // 0x80: a message without text
  char* text = nullptr;
  uint16_t textSize = 0;  // in: usable size (the buffer holds one more), 0 meaning 511; out: length
  uint32_t callerWord = 0;
  const char* sendData = nullptr;
  uint32_t sendLength = 0;
  char* replyText = nullptr;  // at least 16 bytes
  signed char kind = 0;
  const char* recipients[kPmuMaxRecipients] = {};
  char recipientTypes[kPmuMaxRecipients] = {};
  PmuProgressProc progress = nullptr;
};

// What identification learns of the unit.
struct PmuUnitRecord {
  uint16_t mode = 0;
  uint8_t notifyByte = 0;
  uint16_t statusBits = 0;
  uint16_t rawStatus[2] = {};
  uint16_t transmitterOn = 0;
  uint16_t inRange = 0;
  char identity2[10] = {};
  char clock[17] = {};  // 17 characters, no terminator
  char identity1[10] = {};
  uint16_t statusValues[2] = {};
  uint16_t rawIdentity = 0;
  uint16_t identWord1 = 0;
  uint16_t identWord2 = 0;
  char identity4[4] = {};
  uint16_t furtherFlag = 0;
};

struct PmuUnitInfo {
  char modelText[4] = {};
  uint16_t word = 0;
  char product[20] = {};
  uint16_t number = 0;
  uint16_t modelCode = 0;
  PmuUnitRecord* record = nullptr;
};

// Command and query numbers.
inline constexpr uint32_t kPmuQueryInfo = 31000;
inline constexpr uint32_t kPmuSetClock = 31001;
inline constexpr uint32_t kPmuNextReply = 31002;
inline constexpr uint32_t kPmuQueryNotified = 31005;
inline constexpr uint32_t kPmuSendPart = 31008;
inline constexpr uint32_t kPmuSelectPort = 31009;
inline constexpr uint32_t kPmuQueryPort = 31010;
inline constexpr uint32_t kPmuQueryParts = 31011;
