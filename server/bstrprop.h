// The get and put of the engine's string, date and variant properties, and the get of its plain ones.
#pragma once
#include <type_traits>

#include "errorstore.h"
#include "zelcom.h"

// Hands out a new copy of the stored text, or a null BSTR when none is stored.
HRESULT GetBstrProperty(const zel::Bstr& stored, BSTR* out);
// Stores a copy of value; a null or zero-length value leaves none stored.
HRESULT PutBstrProperty(zel::Bstr& stored, BSTR value);

// Hands out a copy of the stored variant.
HRESULT GetVariantProperty(const VARIANT& stored, VARIANT* out);
// Hands out the stored date; what out held is cleared first.
HRESULT GetDateProperty(DATE stored, VARIANT* out);
// Stores a date; anything but a date is refused.
HRESULT PutDateProperty(DATE& stored, const VARIANT& value);

// Hands out a plain value; a null out pointer is refused.
template <class T>
HRESULT GetValueProperty(std::type_identity_t<T> stored, T* out) {
  if (!out) return Recorded(E_INVALIDARG);
  *out = stored;
  return S_OK;
}
