// The engine's automation interfaces and enumerations, declared from the type library definition.
#pragma once
#include "typelib_macros.h"
#include "zelcom.h"
#include "zeltypelib.h"

#define ZTL_ENUM(name) enum name : int32_t {
#define ZTL_CONST(name, value) name = value,
#define ZTL_END_ENUM(name) };
#define ZTL_DUAL(name, help, ...) \
  inline constexpr IID IID_##name = ZTL_GUID(__VA_ARGS__); \
  struct name : IDispatch {
#define ZTL_CUSTOM(name, ...) \
  inline constexpr IID IID_##name = ZTL_GUID(__VA_ARGS__); \
  struct name : IUnknown {
#define ZTL_FN(cxx, name, memid, kind, fflags, ret, ...) \
  virtual ZTL_RT_##ret ZEL_CALL cxx(ZTL_MAP(ZTL_CPARAM, ZTL_COMMA __VA_OPT__(, ) __VA_ARGS__)) = 0;
#define ZTL_END(name) };
#include "typelib.def"

// The library and the creatable class.
inline constexpr GUID LIBID_Vorlan_2Way =
    ZTL_GUID(0xC195E060, 0x9F74, 0x11CE, 0xAE, 0x7B, 0x00, 0x20, 0xAF, 0x30, 0xA9, 0x1B);
inline constexpr CLSID CLSID_TolvarObj =
    ZTL_GUID(0xBEDE6820, 0x520D, 0x11D0, 0xB2, 0x6E, 0x00, 0xA0, 0x24, 0xA8, 0x4E, 0x4B);

// Private interfaces, outside the type library and called only through their vtables.
inline constexpr IID IID__IProgressRelay =
    ZTL_GUID(0x24096C40, 0xCE7C, 0x11CE, 0xBF, 0x69, 0x00, 0x20, 0xAF, 0x30, 0xA9, 0x1B);
struct _IProgressRelay : IUnknown {
  virtual void ZEL_CALL BroadcastProgress(BSTR text) = 0;
};

inline constexpr IID IID__IConnection =
    ZTL_GUID(0xE95493E0, 0x5675, 0x11CF, 0x92, 0xCB, 0x00, 0x80, 0x5F, 0xF4, 0x15, 0x3D);
