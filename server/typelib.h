// The engine's type library table, exported for the runtime's type-library loader.
#pragma once
#include "zeltypelib.h"

// The table of library id 1 (the only one); null for any other id.
extern "C" const ZelTlbLib* ZelTypeLibResource(int id);
