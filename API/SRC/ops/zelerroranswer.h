// Reads the Error answer of any operation into its record.
#pragma once
#include "data/zelrecord.h"
#include "data/zelstatus.h"

class cZelFieldReader;

// The error code, its detail and up to two parameters. A first parameter of another kind, or one that
// cannot be read, stays empty; the second one's failure is returned.
ZelStatus DecodeError(cZelFieldReader& in, cZelRecord& record);
