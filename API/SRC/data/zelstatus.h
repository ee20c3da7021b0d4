// Status codes of the protocol library, with their texts.
#pragma once
#include "zeltypes.h"

// The codes, from the table in zelstatus.def.
enum ZelCode : ZelStatus {
#define ZEL_STATUS(name, value, text) name = value,
#include "data/zelstatus.def"
#undef ZEL_STATUS
};

// The text of a code, or nullptr for a code without one.
const char16_t* ZelStatusText(ZelStatus code);

// The process-wide last-error word, left by operations that report failure as NULL or end of data.
extern ZelStatus ZelLastError;
