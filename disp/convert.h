// Conversions at the engine's boundary: BSTR and 8-bit text, automation dates and seconds, PIN checks.
#pragma once
#include <cstdint>
#include <string>

#include "zelcom.h"

// 8-bit (Windows-1252) to wide text into the caller's buffer of bufLen characters, always terminated.
OLECHAR* AnsiToWideBuf(const char* text, OLECHAR* buf, int32_t bufLen);
// Into the process-wide wide buffer, valid until the next call; null in gives null out.
const OLECHAR* AnsiToWide(const char* text);
// Wide to 8-bit text into the caller's buffer of bufLen bytes, always terminated; unmappable becomes '?'.
char* WideToAnsiBuf(const OLECHAR* text, char* buf, int32_t bufLen);
// Into the process-wide 8-bit buffer, valid until the next call; null in gives null out.
const char* WideToAnsi(const OLECHAR* text);

// True for a BSTR with at least one character.
bool HasText(BSTR s);
// The 8-bit form of text as a string of its own (empty for null); the shared buffer is overwritten.
std::string AnsiText(const OLECHAR* text);
// A new BSTR of 8-bit text into out; null text gives a null BSTR. E_OUTOFMEMORY is recorded.
HRESULT MakeBstr(const char* text, zel::Bstr& out);

// Seconds since 1970 (below 1: now) to an automation date in local time, at 2-second resolution.
HRESULT TimeToDate(const int64_t* seconds, DATE* date);
// An automation date in local time to seconds since 1970; a date before 1970 gives now.
HRESULT DateToTime(int64_t* seconds, DATE date);

// Types 1 and 2 take digits only (or nothing), type 3 any text; others are refused.
HRESULT ValidatePin(LONG type, const OLECHAR* pin);
