// A module that loads but exports no registration entry point.
#include "zeltypes.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(void*, DWORD, void*) { return TRUE; }
