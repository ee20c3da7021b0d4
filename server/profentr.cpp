/*
 * Keeps one group, parameter and value together with a flag that tells a caller's change from the
 * value the entry was made with.
 */
#include "profentr.h"

#include "bstrprop.h"

HRESULT CProfEntryObj::get_Group(INT* value) { return GetValueProperty(group_, value); }

HRESULT CProfEntryObj::get_ParamID(INT* value) { return GetValueProperty(paramId_, value); }

HRESULT CProfEntryObj::get_Value(VARIANT* value) { return GetVariantProperty(value_, value); }

HRESULT CProfEntryObj::put_Value(VARIANT value) {
  HRESULT hr = Recorded(VariantCopy(&value_, &value));
  // Raised after the copy has succeeded, so a failed put does not mark the entry for sending.
  if (SUCCEEDED(hr)) dirty_ = true;
  return hr;
}

HRESULT CProfEntryObj::get_Dirty(VARIANT_BOOL* value) {
  return GetValueProperty(dirty_ ? VARIANT_TRUE : VARIANT_FALSE, value);
}

HRESULT CProfEntryObj::Assign(INT group, INT paramId, const VARIANT& value) {
  group_ = group;
  paramId_ = paramId;
  return Recorded(VariantCopy(&value_, &value));
}
