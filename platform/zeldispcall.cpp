// The generic call into a vtable slot, built on libffi.
#include "zeldispcall.h"

#include "zeltypelib.h"

namespace {

// VARIANT by value: four 16-bit words and one 8-byte value, passed as two integer eightbytes.
ffi_type* VariantType() {
  static ffi_type* elements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                 &ffi_type_uint64, nullptr};
  // Size and alignment stay zero, which tells ffi_prep_cif to work them out from elements. Both
  // objects are static because a prepared cif keeps pointing at them.
  static ffi_type type = [] {
    ffi_type t{};
    t.type = FFI_TYPE_STRUCT;
    t.elements = elements;
    return t;
  }();
  return &type;
}

ffi_type* FfiType(VARTYPE vt) {
  // The flag test comes before the switch: VT_BYREF | VT_I4 matches no case below, yet it travels
  // as a pointer.
  if (vt & (VT_BYREF | VT_ARRAY)) return &ffi_type_pointer;
  switch (vt) {
    case VT_VOID: return &ffi_type_void;
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2: case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: case VT_USERDEFINED: return &ffi_type_sint32;
    case VT_UI4: case VT_UINT: return &ffi_type_uint32;
    case VT_R4: return &ffi_type_float;
    case VT_R8: case VT_DATE: return &ffi_type_double;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_PTR: return &ffi_type_pointer;
    case VT_VARIANT: return VariantType();
    default: return nullptr;
  }
}

}  // namespace

namespace zel {

// Call may run only after this has returned S_OK. An argument of type VT_VOID is refused, though
// VT_VOID is valid as a return type.
HRESULT PreparedCall::Prepare(VARTYPE vtReturn, UINT cArgs, const VARTYPE* vts) {
  ffi_type* retType = FfiType(vtReturn);
  if (!retType) return DISP_E_BADVARTYPE;
  // Entry 0 is the instance pointer, so argument i sits at i + 1. cif_ keeps the address of this
  // array, so types_ must not be resized while the cif is in use.
  types_.assign(cArgs + 1, &ffi_type_pointer);
  for (UINT i = 0; i < cArgs; ++i) {
    types_[i + 1] = FfiType(vts[i]);
    if (!types_[i + 1] || types_[i + 1] == &ffi_type_void) return DISP_E_BADVARTYPE;
  }
  if (ffi_prep_cif(&cif_, FFI_DEFAULT_ABI, cArgs + 1, retType, types_.data()) != FFI_OK) return E_INVALIDARG;
  vtReturn_ = vtReturn;
  return S_OK;
}

void PreparedCall::Call(void* instance, ULONG_PTR vtblOffset, void** values, VARIANT* result) const {
  // libffi wants the address of each value, so slot 0 gets the address of the instance pointer,
  // not the pointer itself.
  values[0] = &instance;
  void** vtbl = *static_cast<void***>(instance);
  // The offset is in bytes: with 8-byte pointers, offset 24 is slot 3.
  auto fn = reinterpret_cast<void (*)()>(vtbl[vtblOffset / sizeof(void*)]);
  // libffi widens integer results smaller than a register to a full ffi_arg, so the buffer must
  // hold at least that much, and narrow values are read back through word or sword.
  union {
    ffi_arg word;
    ffi_sarg sword;
    float f;
    double d;
    VARIANT v;
  } ret{};
  ffi_call(const_cast<ffi_cif*>(&cif_), fn, &ret, values);
  if (!result) return;
  // VariantInit frees nothing, so result must not own a value on entry.
  VariantInit(result);
  switch (vtReturn_) {
    case VT_VOID: break;
    case VT_VARIANT: *result = ret.v; break;
    case VT_R4: result->vt = VT_R4; result->fltVal = ret.f; break;
    case VT_R8: case VT_DATE: result->vt = vtReturn_; result->dblVal = ret.d; break;
    case VT_I1: case VT_I2: case VT_BOOL: case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT:
    case VT_USERDEFINED:
      result->vt = vtReturn_ == VT_USERDEFINED ? static_cast<VARTYPE>(VT_I4) : vtReturn_;
      result->lVal = static_cast<LONG>(ret.sword);
      if (vtReturn_ == VT_I2 || vtReturn_ == VT_BOOL) result->iVal = static_cast<SHORT>(ret.sword);
      if (vtReturn_ == VT_I1) result->bVal = static_cast<BYTE>(ret.sword);
      break;
    // Unsigned integers and pointers end here. A returned pointer is stored as it came, with no
    // AddRef or copy.
    default:
      result->vt = vtReturn_;
      if (cif_.rtype == &ffi_type_pointer)
        result->byref = reinterpret_cast<void*>(ret.word);
      else
        result->ulVal = static_cast<ULONG>(ret.word);
      break;
  }
}

}  // namespace zel

// The return value tells only whether the call could be made; an HRESULT returned by the method
// itself lands in result. The types in vts decide how each argument is read, and the vt inside the
// variant is not checked.
HRESULT DispCallFunc(void* instance, ULONG_PTR vtblOffset, CALLCONV, VARTYPE vtReturn, UINT cArgs, VARTYPE* vts,
                     VARIANTARG** args, VARIANT* result) {
  if (!instance || vtblOffset % sizeof(void*) || (cArgs && (!vts || !args))) return E_INVALIDARG;
  zel::PreparedCall call;
  HRESULT hr = call.Prepare(vtReturn, cArgs, vts);
  if (FAILED(hr)) return hr;
  std::vector<void*> values(cArgs + 1);
  for (UINT i = 0; i < cArgs; ++i) {
    if (!args[i]) return DISP_E_BADVARTYPE;
    values[i + 1] = zel::PreparedCall::ArgumentValue(args[i], vts[i]);
  }
  call.Call(instance, vtblOffset, values.data(), result);
  return S_OK;
}
