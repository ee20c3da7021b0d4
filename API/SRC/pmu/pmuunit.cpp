/*
 * Keeps the one shared state of the unit and fills it by sending numbered commands and reading
 * their replies. Identification settles the model, the padding and the layout of the stored data,
 * and loading then relies on these to choose its command and the size of its buffer. Opening runs
 * the port, the information query and the loading in that order, and the reply slots are
 * afterwards read from the loaded copy without asking the unit.
 */
#include "pmu/pmuunit.h"

#include <cstring>
#include <memory>
#include <new>

#include "pmu/pmu.h"
#include "pmu/pmublocks.h"
#include "pmu/pmulink.h"

namespace {

constexpr int kAttempts = 4;
constexpr size_t kIdentityMin = 14;
constexpr size_t kStatusMin = 35;
// Stored data above this are not taken in whole: only 16 records are used.
constexpr size_t kStoredDataLimit = 1 << 20;

PmuUnitState g_unit;

// Sends code and reads its reply into a cleared buffer until 64 bytes, or 0x04 once min bytes are in.
// A first byte of 0x15 is a refusal.
PmuStatus ReadReply(const char* code, size_t min, uint8_t reply[kPmuReplySize], bool* refused) {
  PmuStatus s = PAGER_OK;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Cleared on each attempt, so that a short reply is followed by zeros and not by bytes of a
    // failed attempt.
    std::memset(reply, 0, kPmuReplySize);
    PmuDrainInput();
    // A failed send ends the call at once; only failed reads are tried again, up to four attempts
    // in all.
    if ((s = PmuSendCommand(code)) != PAGER_OK) return s;
    size_t got = 0;
    while (got < kPmuReplySize) {
      uint8_t b = 0;
      if ((s = PmuReadByte(&b)) != PAGER_OK) break;
      if (got == 0 && b == kPmuNak && refused) {
        *refused = true;
        return PAGER_OK;
      }
      // Before min bytes are in, 0x04 is taken as data: with a min of 14, one that arrives as the
      // tenth byte is stored.
      if (b == kPmuEot && got >= min) break;
      reply[got++] = b;
    }
    if (s == PAGER_OK) return PAGER_OK;
  }
  return s;
}

}  // namespace

PmuUnitState& PmuUnit() { return g_unit; }

void PmuResetState() {
  PmuResetLink();
  g_unit = PmuUnitState{};
}

const char* PmuModelText(uint16_t model) {
  switch (model) {
    case 112: return "112";
    case 1800: return "18K";
    case 1000: return "1K";
    default: return "";
  }
}

PmuStatus PmuIdentify(PmuUnitRecord* record) {
  PmuClearNotifySeen();
  // Set before anything is sent, so a failed identification leaves these two defaults while model
  // and pad keep their earlier values.
  g_unit.dateSwap = false;
  g_unit.mode = 1;
  if (!record) return PMU_INVALID_PARM;
  *record = PmuUnitRecord{};

  uint8_t reply[kPmuReplySize];
  bool refused = false;
  PmuStatus s = ReadReply("17", kIdentityMin, reply, &refused);
  if (s != PAGER_OK) return s;
  // The refusal of command "17" is itself the answer that tells the 112 model.
  if (refused) {
    g_unit.model = 112;
    g_unit.pad = 2;
  } else if (PmuReadIdentity(reply, *record)) {
    g_unit.model = 1000;
    g_unit.mode = 0;
    g_unit.pad = 0;
  } else {
    g_unit.model = 1800;
    g_unit.dateSwap = true;
    g_unit.pad = 0;
  }

  if ((s = ReadReply("18", kStatusMin, reply, nullptr)) != PAGER_OK) return s;
  PmuStatusLayout layout = PmuReadStatus(reply, g_unit.pad == 2, *record);
  g_unit.recordCount = layout.recordCount;
  g_unit.recordSize = layout.recordSize;
  if (record->statusBits & 0x2) g_unit.dataLoaded = false;

  PmuSetNotifyByte(0x0A);
  record->notifyByte = 0x0A;
  record->mode = g_unit.mode;
  return PAGER_OK;
}

PmuStatus PmuLoadUnitData() {
  PmuDrainInput();
  if (g_unit.pad == 2) {
    static const char kArg = '0';
    PmuStatus s = PmuCommandAnswer("04", {{&kArg, 1}}, PMU_INVALID_PARM);
    if (s != PAGER_OK) return s;
    PmuDrainInput();
    size_t size = sizeof g_unit.unitData;
    if ((s = PmuReceiveBlocks(g_unit.unitData, &size)) != PAGER_OK) return s;
    g_unit.dataLoaded = true;
    return PAGER_OK;
  }
  static const char kZero = 0;
  PmuStatus s = PmuCommandAnswer("02", {{&kZero, 1}}, PMU_INVALID_PARM);
  if (s != PAGER_OK) return s;
  PmuDrainInput();
  // Widened before multiplying, as two 16-bit factors could overflow an int. 20 records of 100
  // bytes give 2008.
  size_t capacity = static_cast<size_t>(g_unit.recordCount) * g_unit.recordSize + 8;
  if (capacity > kStoredDataLimit) capacity = kStoredDataLimit;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) {
    // The command has already been accepted, so the transfer is still run, into a single byte,
    // before the failure is returned.
    uint8_t one = 0;
    size_t size = 1;
    PmuReceiveBlocks(&one, &size);
    return PMU_OUT_OF_MEMORY;
  }
  size_t size = capacity;
  if ((s = PmuReceiveBlocks(buffer.get(), &size)) != PAGER_OK) return s;
  PmuCopyRecords(buffer.get(), size, g_unit.recordCount, g_unit.recordSize, g_unit.unitData);
  g_unit.dataLoaded = true;
  return PAGER_OK;
}

PmuStatus PmuCopyReply(char* destination, uint32_t slot) {
  // Slot 2 starts at 283 + 2 * 16 = 315.
  const uint8_t* p = g_unit.unitData + kPmuSlotOffset + slot * kPmuSlotSize;
  size_t n = 0;
  PmuStatus s = PAGER_OK;
  while (n < 15) {
    // A control byte makes the slot count as empty, though the characters before it are still left
    // in destination, terminated.
    if (p[n] < 0x20) {
      s = PMU_NO_MESSAGES;
      break;
    }
    destination[n] = static_cast<char>(p[n]);
    ++n;
  }
  while (n > 0 && destination[n - 1] == ' ') --n;
  destination[n] = 0;
  return s != PAGER_OK || n == 0 ? PMU_NO_MESSAGES : PAGER_OK;
}

PmuStatus PmuOpen(PmuUnitInfo* info) {
  PmuStatus s = PmuOpenPort();
  if (s != PAGER_OK) return s;
  PmuUnitRecord record;
  PmuUnitInfo local;
  if (!info) {
    // The query gets a record of its own when the caller wants no information; it lives only for
    // this call.
    local.record = &record;
    info = &local;
  }
  if ((s = PmuQuery(kPmuQueryInfo, info)) == PAGER_OK) s = PmuLoadUnitData();
  if (s != PAGER_OK) PmuClosePort();
  return s;
}

PmuStatus PmuClose() { return PmuClosePort(); }
