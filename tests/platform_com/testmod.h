// A small in-process automation server for the runtime's tests: a widget with a collection of children.
#pragma once
#include "zelcom.h"

// {6A1F0C10-2B3C-4D5E-8F90-A1B2C3D4E5F6}
constexpr CLSID CLSID_TestWidget = {0x6A1F0C10, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr GUID LIBID_TestMod = {0x6A1F0C11, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr IID IID_ITestWidget = {0x6A1F0C12, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr IID IID_ITestItems = {0x6A1F0C13, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr GUID GUID_TestKind = {0x6A1F0C14, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

#define TESTMOD_PROGID "ZelTest.Widget.1"

// DISPIDs.
enum : DISPID {
  DISPID_W_NAME = 1,
  DISPID_W_COUNT = 2,
  DISPID_W_ENABLED = 3,
  DISPID_W_DESCRIBE = 4,
  DISPID_W_FAIL = 5,
  DISPID_W_STAMP = 6,
  DISPID_W_ADD = 7,
  DISPID_W_ITEMS = 8,
  DISPID_W_INTERRUPT = 9,
  DISPID_W_RUN = 10,
  DISPID_W_KIND = 11,
  DISPID_W_SUM = 12,
  DISPID_W_WORDS = 13,
  DISPID_I_COUNT = 1,
};

struct ITestWidget : IDispatch {
  virtual HRESULT ZEL_CALL get_Name(BSTR* value) = 0;
  virtual HRESULT ZEL_CALL put_Name(BSTR value) = 0;
  virtual HRESULT ZEL_CALL get_Count(LONG* value) = 0;
  virtual HRESULT ZEL_CALL get_Enabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT ZEL_CALL put_Enabled(VARIANT_BOOL value) = 0;
  // Text of each argument: "vt:value", '|' between them.
  virtual HRESULT ZEL_CALL Describe(VARIANT a, VARIANT b, BSTR* text) = 0;
  // Records text (when given) and returns code.
  virtual HRESULT ZEL_CALL Fail(LONG code, BSTR text) = 0;
  virtual HRESULT ZEL_CALL get_Stamp(DATE* value) = 0;
  virtual HRESULT ZEL_CALL Add(BSTR name, IDispatch** item) = 0;
  virtual HRESULT ZEL_CALL get_Items(IDispatch** items) = 0;
  virtual HRESULT ZEL_CALL get_Interrupt(VARIANT_BOOL* value) = 0;
  virtual HRESULT ZEL_CALL put_Interrupt(VARIANT_BOOL value) = 0;
  // Puts "step i of n" on the callback's "Progress", ending with E_ABORT once Interrupt is set.
  virtual HRESULT ZEL_CALL Run(IDispatch* callback, LONG steps) = 0;
  virtual HRESULT ZEL_CALL get_Kind(INT* value) = 0;
  virtual HRESULT ZEL_CALL put_Kind(INT value) = 0;
  // a + b + (c ? 100 : 0) + d + v (v as an integer).
  virtual HRESULT ZEL_CALL Sum(SHORT a, LONG b, VARIANT_BOOL c, double d, VARIANT v, LONG* total) = 0;
  // The names of the children as an array of strings from index 5.
  virtual HRESULT ZEL_CALL get_Words(SAFEARRAY** words) = 0;
};

struct ITestItems : IDispatch {
  virtual HRESULT ZEL_CALL get_Count(LONG* value) = 0;
  virtual HRESULT ZEL_CALL get_Item(LONG index, IDispatch** item) = 0;
  virtual HRESULT ZEL_CALL get__NewEnum(IUnknown** enumerator) = 0;
};

// Exported by the module besides the server entry points: live objects plus locks.
using TestModObjectCountFn = LONG (*)();
