// The pager-unit interface the engine uses: open and close, read a stored message, send a message or
// a reply, and the numbered commands and queries.
#pragma once
#include "pmu/pmustatus.h"
#include "pmu/pmutypes.h"

PmuStatus PmuOpen(PmuUnitInfo* info);
PmuStatus PmuClose();
PmuStatus PmuReadMessage(PmuMessage* message);
// With wait set, the outcome of the last part is awaited too (up to 360 s).
PmuStatus PmuSendMessage(PmuMessage* message, bool wait);
PmuStatus PmuCommand(uint32_t number, void* argument);
PmuStatus PmuQuery(uint32_t number, void* argument);
