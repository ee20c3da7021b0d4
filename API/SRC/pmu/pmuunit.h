// What the library knows of the unit between calls: model, limits, stored data and reply cursor,
// with identification and the loading of the stored data.
#pragma once
#include <cstdint>

#include "pmu/pmureplies.h"
#include "pmu/pmustatus.h"
#include "pmu/pmutypes.h"

struct PmuUnitState {
  uint16_t model = 112;
  uint16_t pad = 2;
  uint16_t mode = 1;
  bool dateSwap = false;
  uint16_t recordCount = 0;
  uint16_t recordSize = 0;
  uint8_t unitData[kPmuUnitDataSize] = {};
  bool dataLoaded = false;
  uint32_t replyCursor = 0;
  PmuProgressProc progress = nullptr;
};

PmuUnitState& PmuUnit();
// Returns the unit and the link to their initial state, the port closed (tests).
void PmuResetState();

PmuStatus PmuIdentify(PmuUnitRecord* record);
PmuStatus PmuLoadUnitData();
// The slot's text, trailing blanks stripped, into destination (16 bytes); 30003 when empty.
PmuStatus PmuCopyReply(char* destination, uint32_t slot);
// The model's short text.
const char* PmuModelText(uint16_t model);
