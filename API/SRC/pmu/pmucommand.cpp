// The numbered commands and queries.
#include <cstdio>
#include <cstring>

#include "pmu/pmu.h"
#include "pmu/pmulink.h"
#include "pmu/pmusend.h"
#include "pmu/pmuunit.h"

namespace {

// Builds ten digits from five of the bytes, in the order of kOrder; the byte at index 2 is not
// sent. The bytes 12, 30, x, 4, 7, 24 give "1230070424". A value above 99 would need a third digit
// and is refused before anything is sent.
PmuStatus SetClock(const uint8_t* date) {
  static constexpr int kOrder[5] = {0, 1, 4, 3, 5};
  char text[11];
  for (int i = 0; i < 5; ++i) {
    if (date[kOrder[i]] > 99) return PMU_INVALID_PARM;
    std::snprintf(text + 2 * i, 3, "%02u", date[kOrder[i]]);
  }
  // Leftover input would otherwise be read as the answer to the command.
  PmuDrainInput();
  PmuStatus s = PmuCommandAnswer("05", {{text, 10}}, PMU_BAD_ANSWER);
  return s;
}

// The callback sits in the shared unit state only for this transfer. It gets a last call with the
// final status and is then cleared, so later transfers do not call it.
PmuStatus SendOnePart(PmuMessage* m) {
  PmuUnit().progress = m->progress;
  PmuStatus s = PmuSendPart(reinterpret_cast<const uint8_t*>(m->sendData), m->sendLength, true, 1, 1);
  if (PmuUnit().progress) PmuUnit().progress(3, static_cast<int>(s), 0);
  PmuUnit().progress = nullptr;
  m->status = static_cast<uint16_t>(s);
  return s;
}

PmuStatus FillInfo(PmuUnitInfo* info) {
  PmuStatus s = PmuIdentify(info->record);
  if (s != PAGER_OK) return s;
  std::memset(info->modelText, 0, sizeof info->modelText);
  std::strncpy(info->modelText, PmuModelText(PmuUnit().model), sizeof info->modelText - 1);
  info->word = info->record->identWord1;
  std::memset(info->product, 0, sizeof info->product);
  std::strcpy(info->product, "Vorlan 2-Way API");
  info->number = 21;
  info->modelCode = PmuUnit().model;
  return PAGER_OK;
}

// Hands out one stored reply per call. The first slot that cannot be copied, or the end of the
// slots, resets the cursor: with three replies the fourth call reports no messages and the fifth
// returns the first again.
PmuStatus NextReply(PmuMessage* m) {
  if (!m->replyText) return PMU_INVALID_PARM;
  PmuUnitState& unit = PmuUnit();
  if (!unit.dataLoaded) {
    PmuStatus s = PmuLoadUnitData();
    if (s != PAGER_OK) return s;
  }
  if (unit.replyCursor >= kPmuReplySlots || PmuCopyReply(m->replyText, unit.replyCursor) != PAGER_OK) {
    unit.replyCursor = 0;
    return PMU_NO_MESSAGES;
  }
  ++unit.replyCursor;
  return PAGER_OK;
}

}  // namespace

PmuStatus PmuCommand(uint32_t number, void* argument) {
  switch (number) {
    case kPmuSetClock:
      return argument ? SetClock(static_cast<const uint8_t*>(argument)) : PMU_INVALID_PARM;
    // Accepted without any effect.
    case 31006:
    case 31007: return PAGER_OK;
    case kPmuSendPart:
      if (!argument || !static_cast<PmuMessage*>(argument)->sendData) return PMU_INVALID_PARM;
      return SendOnePart(static_cast<PmuMessage*>(argument));
    case kPmuSelectPort:
      if (!argument) return PMU_INVALID_PARM;
      // Changes only the selection; a port already open stays in use.
      PmuSelectCom(*static_cast<const uint32_t*>(argument));
      return PAGER_OK;
    default: return PMU_FUNCTION_NOT_AVAIL;
  }
}

PmuStatus PmuQuery(uint32_t number, void* argument) {
  switch (number) {
    case kPmuQueryInfo:
      return argument ? FillInfo(static_cast<PmuUnitInfo*>(argument)) : PMU_INVALID_PARM;
    case kPmuNextReply:
      return argument ? NextReply(static_cast<PmuMessage*>(argument)) : PMU_INVALID_PARM;
    // Compared with 1 because a closed port gives a status that is also nonzero.
    case kPmuQueryNotified: return PmuNotifySeen() || PmuInputPending() == 1 ? PAGER_OK : 0;
    case kPmuQueryPort:
      if (!argument) return PMU_INVALID_PARM;
      *static_cast<uint32_t*>(argument) = PmuSelectedCom();
      return PAGER_OK;
    case kPmuQueryParts:
      if (!argument) return PMU_INVALID_PARM;
      return PmuPartCount(*static_cast<const uint16_t*>(argument));
    default: return PMU_FUNCTION_NOT_AVAIL;
  }
}
