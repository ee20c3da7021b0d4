// A call into a vtable slot with fixed argument types, described to libffi once and made any number of times.
#pragma once
#include <ffi.h>

#include <vector>

#include "zelcom.h"

namespace zel {

class PreparedCall {
 public:
  PreparedCall() = default;
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;

  // vts[i] is the type of argument i after the instance (VT_BYREF types pass a pointer). DISP_E_BADVARTYPE
  // when a type cannot be passed or returned.
  HRESULT Prepare(VARTYPE vtReturn, UINT cArgs, const VARTYPE* vts);
  // Calls the slot at byte offset vtblOffset of instance. values has room for the instance first, then
  // points at each argument's value (ArgumentValue); result, when given, gets what the slot returned.
  void Call(void* instance, ULONG_PTR vtblOffset, void** values, VARIANT* result) const;

  // Where the value of an argument of type vt sits in its variant.
  static void* ArgumentValue(VARIANTARG* arg, VARTYPE vt) {
    return vt == VT_VARIANT ? static_cast<void*>(arg) : static_cast<void*>(&arg->llVal);
  }

 private:
  ffi_cif cif_{};
  std::vector<ffi_type*> types_;
  VARTYPE vtReturn_ = VT_EMPTY;
};

}  // namespace zel
