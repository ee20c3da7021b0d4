#include "profentr.h"

HRESULT CProfEntryObj::get_Group(INT* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = group_;
  return S_OK;
}

HRESULT CProfEntryObj::get_ParamID(INT* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = paramId_;
  return S_OK;
}

HRESULT CProfEntryObj::get_Value(VARIANT* value) {
  if (!value) return Recorded(E_INVALIDARG);
  return Recorded(VariantCopy(value, &value_));
}

HRESULT CProfEntryObj::put_Value(VARIANT value) {
  HRESULT hr = Recorded(VariantCopy(&value_, &value));
  if (SUCCEEDED(hr)) dirty_ = true;
  return hr;
}

HRESULT CProfEntryObj::get_Dirty(VARIANT_BOOL* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = dirty_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CProfEntryObj::Assign(INT group, INT paramId, const VARIANT& value) {
  group_ = group;
  paramId_ = paramId;
  return Recorded(VariantCopy(&value_, &value));
}
