/*
 * Turns a message into one byte string, cuts it into parts the unit can take and hands them over
 * the serial link one by one. Each part goes through the same path: identify the unit, announce
 * the length with command "16", send the blocks, then watch for the outcome. The limits and the
 * padding come from the shared PmuUnit() state that PmuIdentify refreshes, so identification has
 * to come before any size is worked out. The message's progress callback sits in that same state
 * while its sending runs, and can stop a wait.
 */
#include "pmu/pmusend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pmu/pmu.h"
#include "pmu/pmublocks.h"
#include "pmu/pmulink.h"
#include "pmu/pmuunit.h"
#include "tick.h"
#include "zelserial.h"

namespace {

constexpr size_t kMaxData = 65535;
constexpr size_t kFirstHeader = 10;
constexpr size_t kNextHeader = 6;
// Each pass of the outcome wait sleeps this long, so that it never spins.
constexpr uint32_t kPassMs = 100;

// The two bytes InsertPads adds must still fit, so pad is taken off first: 112 - 2 = 110 usable
// bytes, while with pad 0 the whole 1000 or 1800 is free.
size_t Limit() { return PmuUnit().model - PmuUnit().pad; }

int Progress(int stage, int a, int b) {
  PmuProgressProc p = PmuUnit().progress;
  return p ? p(stage, a, b) : 1;
}

// The unit's format repeats byte 12, then byte 69 of the result.
void InsertPads(std::vector<uint8_t>& part) {
  // The first insertion shifts what follows, so index 69 counts in the lengthened part. A part of
  // 69 bytes grows to 70 and then gets the second pad too; one of 12 bytes gets none.
  if (part.size() >= 13) part.insert(part.begin() + 12, part[12]);
  if (part.size() >= 70) part.insert(part.begin() + 69, part[69]);
}

PmuStatus IdentifyRadio(PmuUnitRecord& record) {
  PmuStatus s = PmuIdentify(&record);
  if (s != PAGER_OK) return s;
  if (!record.inRange) return PMU_NOT_IN_RANGE;
  if (!record.transmitterOn) return PMU_TRANSMITTER_OFF;
  return PAGER_OK;
}

// Watches the unit until it reports the part's outcome, the progress stops it, or 360 s pass.
PmuStatus AwaitOutcome(int number, int count) {
  const uint32_t start = zel::TickCount();
  const uint32_t modePeriod = PmuUnit().mode == 1 ? 60 : 10;
  uint32_t period = modePeriod;
  int failures = 0;
  // No second within the wait can equal this value, so the first scheduled check is not
  // suppressed.
  uint32_t lastCheck = UINT32_MAX;
  PmuStatus result = PMU_NO_OUTCOME;
  for (;;) {
    // The unsigned difference stays right when the tick counter wraps during the wait.
    const uint32_t elapsed = zel::TickCount() - start;
    if (elapsed >= kPmuOutcomeWaitMs) break;
    bool identify = false;
    if (PmuInputPending() == 1) {
      uint8_t b = 0;
      if (PmuReadByte(&b) == PAGER_OK && b == PmuNotifyByte()) identify = true;
    }
    const uint32_t seconds = elapsed / 1000;
    // With a period of 10 the checks fall in seconds 9, 19, 29; with 60 the first is in second 59.
    // The loop passes several times a second, and lastCheck keeps it to one scheduled check in
    // each.
    if ((seconds + 1) % period == 0 && seconds != lastCheck) identify = true;
    if (identify) {
      lastCheck = seconds;
      PmuUnitRecord record;
      PmuStatus s = PmuIdentify(&record);
      if (s != PAGER_OK) {
        // Only two failures in a row end the wait. After a single one the period drops to 10 s, so
        // that the retry comes soon even in mode 1.
        if (++failures == 2) {
          result = s;
          break;
        }
        period = 10;
      } else {
        failures = 0;
        period = modePeriod;
        // Only bits read during this wait speak of this part.
        const uint16_t bits = record.statusBits;
        if (bits & 0x3) Progress(4, bits & 0x3, 0);
        // Tested before 0x8, so a reply with both bits set counts as a failure.
        if (bits & 0x4) {
          result = PMU_OUT_OF_RANGE_OR_BATTERY;
          break;
        }
        if (bits & 0x8) {
          result = PAGER_OK;
          break;
        }
      }
    }
    if (Progress(2, number, count) != 1) {
      result = PMU_USER_INTERRUPT;
      break;
    }
    zel::SleepTicks(kPassMs);
  }
  // Kept as the unit's makers had it: a wait that lasted 360 s reports no outcome, whatever came.
  if (zel::TickCount() - start >= kPmuOutcomeWaitMs) return PMU_NO_OUTCOME;
  return result;
}

// High byte first, and only the low 16 bits of x are kept: 0x12345 becomes 0x23 0x45.
void PutBe16(std::vector<uint8_t>& v, size_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

}  // namespace

PmuStatus PmuBuildData(const PmuMessage& m, std::vector<uint8_t>& data) {
  data.clear();
  data.push_back(static_cast<uint8_t>(m.kind));
  switch (m.kind) {
    case kPmuKindNew:
    case kPmuKindNoText:
      // The list ends at the first null recipient, so entries behind a gap are not sent.
      for (int i = 0; i < kPmuMaxRecipients && m.recipients[i]; ++i) {
        data.push_back(0x1A);
        if (m.recipientTypes[i] != '?') data.push_back(static_cast<uint8_t>(m.recipientTypes[i]));
        data.insert(data.end(), m.recipients[i], m.recipients[i] + std::strlen(m.recipients[i]));
        data.push_back(0x1F);
      }
      if (m.kind == kPmuKindNoText) data.push_back(0x1F);
      break;
    case kPmuKindReply:
    case kPmuKindReceived: data.push_back(static_cast<uint8_t>(m.msgNumber)); break;
    default: return PMU_FUNCTION_NOT_AVAIL;
  }
  if (m.sendLength > kMaxData) return PMU_LENGTH_INVALID;
  data.insert(data.end(), m.sendData, m.sendData + m.sendLength);
  // The second check counts the bytes in front: 65,535 bytes of data pass the first one but fail
  // here, since the kind byte makes them 65,536.
  if (data.size() > kMaxData) return PMU_LENGTH_INVALID;
  return PAGER_OK;
}

uint16_t PmuPartCount(size_t length) {
  const size_t limit = Limit();
  if (length <= limit) return 1;
  const size_t first = limit - kFirstHeader, next = limit - kNextHeader;
  // Rounds up. With a limit of 110 the parts hold 100 and then 104 bytes, so 300 bytes give 1 +
  // (200 + 103) / 104 = 3 parts.
  return static_cast<uint16_t>(1 + (length - first + next - 1) / next);
}

PmuStatus PmuSendPart(const uint8_t* data, size_t length, bool wait, int number, int count) {
  if (length > PmuUnit().model) return PMU_LENGTH_INVALID;
  PmuDrainInput();
  PmuUnitRecord record;
  PmuStatus s = IdentifyRadio(record);
  if (s != PAGER_OK) return s;
  std::vector<uint8_t> part(data, data + length);
  // Has to follow IdentifyRadio, which may have just changed pad.
  if (PmuUnit().pad == 2) InsertPads(part);

  PmuDrainInput();
  char hex[8];
  // The announced length includes the pads: 112 bytes go out as "0070".
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(part.size() & 0xFFFF));
  if ((s = PmuSendCommand("16", {{hex, 4}})) != PAGER_OK) return s;
  uint8_t answer = 0;
  if ((s = PmuReadByte(&answer)) != PAGER_OK) return s;
  if (answer == kPmuNak) {
    // A refusal gives no reason, so the unit is identified again to tell a switched-off
    // transmitter or lost coverage from a busy unit.
    if ((s = PmuIdentify(&record)) != PAGER_OK) return s;
    if (!record.transmitterOn) return PMU_TRANSMITTER_OFF;
    return record.inRange ? PMU_BUSY : PMU_NOT_IN_RANGE;
  }
  if (answer != kPmuEot) return PMU_BAD_ANSWER;

  size_t sent = part.size();
  s = PmuSendBlocks(part.data(), &sent, [](const uint8_t*, size_t confirmed, size_t total, uint32_t) {
    const size_t percent = total ? std::min<size_t>(100, confirmed * 100 / total) : 100;
    return Progress(1, static_cast<int>(percent), 100);
  });
  if (s != PAGER_OK) return s;
  // Without wait only the last part returns at once; an earlier one still needs its outcome before
  // the next may follow.
  if (!wait && number == count) {
    Progress(2, number, count);
    return PAGER_OK;
  }
  return AwaitOutcome(number, count);
}

PmuStatus PmuSendMessage(PmuMessage* message, bool wait) {
  if (!message || !message->sendData) return PMU_INVALID_PARM;
  PmuUnit().progress = message->progress;
  PmuUnitRecord record;
  // The result is not needed here: the call is made for the limits, and each part identifies again
  // and reports a failure itself.
  PmuIdentify(&record);

  std::vector<uint8_t> data;
  PmuStatus s = PmuBuildData(*message, data);
  if (s == PAGER_OK) {
    const size_t limit = Limit();
    const int count = PmuPartCount(data.size());
    if (count == 1) {
      s = PmuSendPart(data.data(), data.size(), wait, 1, 1);
    } else {
      size_t offset = 0;
      for (int index = 0; index < count && s == PAGER_OK; ++index) {
        const size_t room = limit - (index == 0 ? kFirstHeader : kNextHeader);
        const size_t n = std::min(room, data.size() - offset);
        // Four bytes and the 16-bit size make the 6-byte header; the first part adds the total
        // length in four more, which makes 10.
        std::vector<uint8_t> part = {0xF8, 0x00, 0x00, static_cast<uint8_t>(index)};
        PutBe16(part, n);
        if (index == 0) {
          PutBe16(part, data.size() >> 16);
          PutBe16(part, data.size());
        }
        part.insert(part.end(), data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + n));
        offset += n;
        s = PmuSendPart(part.data(), part.size(), wait, index + 1, count);
      }
    }
  }
  // The final status must be reported before the callback is dropped on the next line.
  Progress(3, static_cast<int>(s), 0);
  PmuUnit().progress = nullptr;
  message->status = static_cast<uint16_t>(s);
  return s;
}
