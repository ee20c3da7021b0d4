// Type libraries: the constant table a module exports, ITypeLib/ITypeInfo over it, and the generic vtable call.
#pragma once
#include "zelcom.h"

enum TYPEKIND : int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,  // custom interface, called through its vtable only
  TKIND_DISPATCH = 4,   // dual interface (with TYPEFLAG_FDUAL)
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : int32_t {
  CC_CDECL = 1,
  CC_STDCALL = 4,
};

constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr USHORT PARAMFLAG_NONE = 0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FLCID = 0x4;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;

constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
constexpr WORD FUNCFLAG_FHIDDEN = 0x40;

// ---- The table a module exports ----
//
// A parameter's vt is its value type: VT_I2, VT_I4, VT_INT, VT_UI1, VT_BOOL, VT_R8, VT_DATE, VT_BSTR,
// VT_DISPATCH, VT_UNKNOWN, VT_VARIANT (passed by value, 16 bytes) or VT_USERDEFINED (an enumeration, passed
// as a 32-bit integer; udt names it). A PARAMFLAG_FOUT parameter is passed as a pointer to that type; the
// one marked FOUT|FRETVAL, always last, is the value Invoke returns.
struct ZelTlbParam {
  const char* name;
  VARTYPE vt;
  USHORT flags;
  const GUID* udt;
};

struct ZelTlbFunc {
  const char* name;
  MEMBERID memid;
  INVOKEKIND invkind;
  SHORT vtblSlot;  // 7 + index for dual interfaces, 3 + index for custom ones
  WORD funcFlags;
  VARTYPE retVt;   // VT_HRESULT for every dual member
  SHORT cParams;
  const ZelTlbParam* params;
};

struct ZelTlbVar {
  const char* name;
  LONG value;
};

struct ZelTlbType {
  const char* name;
  GUID guid;
  TYPEKIND kind;
  WORD typeFlags;
  const GUID* baseIid;  // IID_IDispatch for dual interfaces, IID_IUnknown for custom ones
  const char* helpString;  // may be null
  SHORT cFuncs;
  const ZelTlbFunc* funcs;
  SHORT cVars;
  const ZelTlbVar* vars;
};

constexpr DWORD ZEL_TLB_MAGIC = 0x5A544C42;  // "ZTLB"
constexpr DWORD ZEL_TLB_FORMAT = 1;

struct ZelTlbLib {
  DWORD magic;          // ZEL_TLB_MAGIC
  DWORD formatVersion;  // ZEL_TLB_FORMAT
  const char* name;
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  WORD libFlags;
  SHORT cTypes;
  const ZelTlbType* types;
};

// A module that carries a type library exports, as extern "C", the function of this name; id 1 is its library.
#define ZEL_TYPELIB_EXPORT "ZelTypeLibResource"
using ZelTypeLibResourceFn = const ZelTlbLib* (*)(int id);

// ---- Descriptions handed out by ITypeInfo (valid until released) ----
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct FUNCDESC {
  MEMBERID memid;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // byte offset of the vtable slot
  WORD wFuncFlags;
  VARTYPE vtReturn;
  const ZelTlbParam* lprgParams;
};

struct VARDESC {
  MEMBERID memid;
  VARIANT varValue;  // VT_I4
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

using HREFTYPE = DWORD;
struct ITypeLib;
struct ITypeComp;

// Only the members the dispatcher and introspection use do work; the rest answer E_NOTIMPL.
struct ITypeInfo : IUnknown {
  virtual HRESULT ZEL_CALL GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT ZEL_CALL GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT ZEL_CALL GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT ZEL_CALL GetVarDesc(UINT index, VARDESC** desc) = 0;
  virtual HRESULT ZEL_CALL GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* cNames) = 0;
  virtual HRESULT ZEL_CALL GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT ZEL_CALL GetImplTypeFlags(UINT index, INT* flags) = 0;
  // Case-insensitive; names[0] is the member, the others its parameters.
  virtual HRESULT ZEL_CALL GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* memids) = 0;
  // Calls the member on instance (the dual interface) through its vtable slot.
  virtual HRESULT ZEL_CALL Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;
  virtual HRESULT ZEL_CALL GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                            BSTR* helpFile) = 0;
  virtual HRESULT ZEL_CALL GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                       WORD* ordinal) = 0;
  virtual HRESULT ZEL_CALL GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT ZEL_CALL AddressOfMember(MEMBERID memid, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT ZEL_CALL CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT ZEL_CALL GetMops(MEMBERID memid, BSTR* mops) = 0;
  virtual HRESULT ZEL_CALL GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ZEL_CALL ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ZEL_CALL ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ZEL_CALL ReleaseVarDesc(VARDESC* desc) = 0;
};

struct ITypeLib : IUnknown {
  virtual UINT ZEL_CALL GetTypeInfoCount() = 0;
  virtual HRESULT ZEL_CALL GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT ZEL_CALL GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT ZEL_CALL GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT ZEL_CALL GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT ZEL_CALL GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT ZEL_CALL GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                            BSTR* helpFile) = 0;
  virtual HRESULT ZEL_CALL IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  virtual HRESULT ZEL_CALL FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* memids,
                                    USHORT* found) = 0;
  virtual void ZEL_CALL ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

// HKCR\TypeLib\{libid}\major.minor\{lcid, its primary language, 0}\win32 -> LoadTypeLib. Cached per process.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
// Loads the module at the absolute path and wraps the table it exports (the module stays loaded while the
// library lives).
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);

// Calls the vtable entry at byte offset vtblOffset of instance with the given arguments; vts[i] is the
// type of args[i] (VT_BYREF types pass the pointer in byref). vtReturn VT_HRESULT, VT_I4, VT_VOID, ...
HRESULT DispCallFunc(void* instance, ULONG_PTR vtblOffset, CALLCONV cc, VARTYPE vtReturn, UINT cArgs,
                     VARTYPE* vts, VARIANTARG** args, VARIANT* result);

namespace zel {

// Wraps a table held by the caller (no module behind it); the table must outlive the library.
HRESULT CreateTypeLibFromTable(const ZelTlbLib* table, ITypeLib** lib);

}  // namespace zel
