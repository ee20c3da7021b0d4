#include "bstrprop.h"

#include "errorstore.h"

HRESULT GetBstrProperty(const zel::Bstr& stored, BSTR* out) {
  if (!out) return Recorded(E_INVALIDARG);
  *out = nullptr;
  if (!stored.get()) return S_OK;
  *out = SysAllocStringLen(stored.get(), SysStringLen(stored.get()));
  return *out ? S_OK : Recorded(E_OUTOFMEMORY);
}

HRESULT PutBstrProperty(zel::Bstr& stored, BSTR value) {
  stored = zel::Bstr();
  if (SysStringLen(value) == 0) return S_OK;
  BSTR copy = SysAllocStringLen(value, SysStringLen(value));
  if (!copy) return Recorded(E_OUTOFMEMORY);
  *stored.out() = copy;
  return S_OK;
}
