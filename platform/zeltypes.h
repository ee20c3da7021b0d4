// Fixed-width Windows-style types and HRESULT values shared by every module.
#pragma once
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using HRESULT = int32_t;
using OLECHAR = char16_t;

// Library status code: 0 success (or a count), negative a failure.
using ZelStatus = int16_t;

#ifndef TRUE
// Only TRUE is tested, so a header that defined TRUE earlier must have supplied FALSE as well.
#define TRUE 1
#define FALSE 0
#endif

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED holds for it too; code that must tell it from S_OK has to compare the
// value.
constexpr HRESULT S_FALSE = 1;
// The literal is too big for int32_t, so the cast turns it into the negative -2147467263, which is
// what makes FAILED true.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
