/*
 * Copies property values in and out of an object's fields, so that object and caller never share a
 * string buffer.
 */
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
  // The old text goes first, so a failed allocation below leaves no text stored.
  stored = zel::Bstr();
  // SysStringLen gives 0 for a null BSTR, so null and empty text both end here.
  if (SysStringLen(value) == 0) return S_OK;
  BSTR copy = SysAllocStringLen(value, SysStringLen(value));
  if (!copy) return Recorded(E_OUTOFMEMORY);
  *stored.out() = copy;
  return S_OK;
}

HRESULT GetVariantProperty(const VARIANT& stored, VARIANT* out) {
  if (!out) return Recorded(E_INVALIDARG);
  return Recorded(VariantCopy(out, &stored));
}

HRESULT GetDateProperty(DATE stored, VARIANT* out) {
  if (!out) return Recorded(E_INVALIDARG);
  // VariantClear frees what vt names, so out must come in as an initialised variant.
  HRESULT hr = Recorded(VariantClear(out));
  if (FAILED(hr)) return hr;
  out->vt = VT_DATE;
  out->date = stored;
  return S_OK;
}

HRESULT PutDateProperty(DATE& stored, const VARIANT& value) {
  // Nothing is converted: a date given as text is refused and the stored one stays.
  if (value.vt != VT_DATE) return Recorded(E_INVALIDARG);
  stored = value.date;
  return S_OK;
}
