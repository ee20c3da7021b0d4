// Turns status codes of the protocol library and of the pager-unit link into recorded HRESULTs.
#pragma once
#include <cstdint>

#include "zelcom.h"

// FACILITY_ITF HRESULT of a code: 0x80040000 | |code| in the low 16 bits.
constexpr HRESULT ItfHresult(int32_t code) {
  return static_cast<HRESULT>(0x80040000u | (static_cast<uint32_t>(code < 0 ? -code : code) & 0xFFFFu));
}

// The text a library status code maps to, or null for a code without one.
const OLECHAR* LibraryErrorText(int32_t code);
// The text of a pager-unit status code, or null for a code without one.
const OLECHAR* PmuErrorText(int64_t code);

// S_OK for a code of 0 or more (success, a count or an invoke id); otherwise records the failure and
// returns E_FAIL. A 16-bit status is passed sign-extended.
HRESULT ErrorToHresult(int32_t code);
// S_OK for 30000; otherwise records the failure and returns E_FAIL.
HRESULT PmuErrorToHresult(int64_t code);
