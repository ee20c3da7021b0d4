/*
 * Defines the last-error word and looks up status texts generated from zelstatus.def.
 */
#include "data/zelstatus.h"

ZelStatus ZelLastError = 0;

const char16_t* ZelStatusText(ZelStatus code) {
  switch (code) {
// Two table entries with the same value would not compile, as duplicate case labels.
#define ZEL_STATUS(name, value, text) \
  case name:                          \
    return text;
#include "data/zelstatus.def"
#undef ZEL_STATUS
  }
  return nullptr;
}
