// Helpers that expand the entries of typelib.def into declarations and table rows.
#pragma once

#define ZTL_CAT_(a, b) a##b
#define ZTL_CAT(a, b) ZTL_CAT_(a, b)
#define ZTL_COMMA() ,

// Number of parameter tuples (0 to 5).
#define ZTL_NARGS(...) ZTL_NARGS_(__VA_OPT__(__VA_ARGS__, ) 5, 4, 3, 2, 1, 0)
#define ZTL_NARGS_(a, b, c, d, e, N, ...) N

// Applies M to each parameter tuple, with SEP() between.
#define ZTL_MAP(M, SEP, ...) ZTL_CAT(ZTL_MAP_, ZTL_NARGS(__VA_ARGS__))(M, SEP __VA_OPT__(, ) __VA_ARGS__)
#define ZTL_MAP_0(M, SEP)
#define ZTL_MAP_1(M, SEP, a) M a
#define ZTL_MAP_2(M, SEP, a, b) M a SEP() M b
#define ZTL_MAP_3(M, SEP, a, b, c) M a SEP() M b SEP() M c
#define ZTL_MAP_4(M, SEP, a, b, c, d) M a SEP() M b SEP() M c SEP() M d
#define ZTL_MAP_5(M, SEP, a, b, c, d, e) M a SEP() M b SEP() M c SEP() M d SEP() M e

#define ZTL_GUID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  GUID { d1, d2, d3, { b0, b1, b2, b3, b4, b5, b6, b7 } }

// Member kinds in terms of one general entry.
#define ZTL_GET(Name, dispid, fflags, ...) \
  ZTL_FN(get_##Name, Name, dispid, INVOKE_PROPERTYGET, fflags, HRESULT __VA_OPT__(, ) __VA_ARGS__)
#define ZTL_PUT(Name, dispid, ...) \
  ZTL_FN(put_##Name, Name, dispid, INVOKE_PROPERTYPUT, 0, HRESULT __VA_OPT__(, ) __VA_ARGS__)
#define ZTL_METHOD(Name, dispid, fflags, ...) \
  ZTL_FN(Name, Name, dispid, INVOKE_FUNC, fflags, HRESULT __VA_OPT__(, ) __VA_ARGS__)
#define ZTL_CMETHOD(Name, dispid, ret, ...) \
  ZTL_FN(Name, Name, dispid, INVOKE_FUNC, 0, ret __VA_OPT__(, ) __VA_ARGS__)

#define ZTL_RESTRICTED FUNCFLAG_FRESTRICTED

// Parameter types: C++ type and variant type.
#define ZTL_TYPE_BSTR BSTR
#define ZTL_TYPE_I4 LONG
#define ZTL_TYPE_INT INT
#define ZTL_TYPE_BOOL VARIANT_BOOL
#define ZTL_TYPE_DISPATCH IDispatch*
#define ZTL_TYPE_UNKNOWN IUnknown*
#define ZTL_TYPE_VARIANT VARIANT
#define ZTL_TYPE_zelDeviceType zelDeviceType
#define ZTL_TYPE_zelMsgType zelMsgType
#define ZTL_TYPE_zelAddrType zelAddrType
#define ZTL_TYPE_zelEventType zelEventType
#define ZTL_TYPE_zelMsgState zelMsgState
#define ZTL_TYPE_zelMsgFlags zelMsgFlags

#define ZTL_VT_BSTR VT_BSTR
#define ZTL_VT_I4 VT_I4
#define ZTL_VT_INT VT_INT
#define ZTL_VT_BOOL VT_BOOL
#define ZTL_VT_DISPATCH VT_DISPATCH
#define ZTL_VT_UNKNOWN VT_UNKNOWN
#define ZTL_VT_VARIANT VT_VARIANT
#define ZTL_VT_zelDeviceType VT_USERDEFINED
#define ZTL_VT_zelMsgType VT_USERDEFINED
#define ZTL_VT_zelAddrType VT_USERDEFINED
#define ZTL_VT_zelEventType VT_USERDEFINED
#define ZTL_VT_zelMsgState VT_USERDEFINED
#define ZTL_VT_zelMsgFlags VT_USERDEFINED

// Directions: an in value, an optional in VARIANT, or the out retval pointer.
#define ZTL_DIR_IN(T) T
#define ZTL_DIR_OPT(T) T
#define ZTL_DIR_RET(T) T*
#define ZTL_PF_IN PARAMFLAG_FIN
#define ZTL_PF_OPT (PARAMFLAG_FIN | PARAMFLAG_FOPT)
#define ZTL_PF_RET (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)

// Return types of members (dual members return HRESULT; custom ones may not).
#define ZTL_RT_HRESULT HRESULT
#define ZTL_RT_VOID void
#define ZTL_RT_BSTR BSTR
#define ZTL_RVT_HRESULT VT_HRESULT
#define ZTL_RVT_VOID VT_VOID
#define ZTL_RVT_BSTR VT_BSTR

#define ZTL_CPARAM(T, D, N) ZTL_DIR_##D(ZTL_TYPE_##T) N
#define ZTL_TPARAM(T, D, N) ZelTlbParam{#N, ZTL_VT_##T, ZTL_PF_##D, nullptr}
