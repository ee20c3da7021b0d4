/*
 * Holds one address as plain values and hands them out through the shared property helpers, so
 * text leaves as a copy. A new pin is checked against the type held at that moment, so the type
 * has to be set before the pin.
 */
#include "address.h"

#include "bstrprop.h"
#include "convert.h"

CAddressObj::CAddressObj(IUnknown* outer, const OLECHAR* pin, LONG type)
    : ZelAutoObject(outer), type_(type) {
  if (pin && *pin) pin_ = zel::Bstr(pin);
}

CAddressObj::~CAddressObj() = default;

HRESULT CAddressObj::get_Pin(BSTR* value) { return GetBstrProperty(pin_, value); }

HRESULT CAddressObj::put_Pin(BSTR value) {
  // A refused value returns here, before the stored pin is touched.
  HRESULT hr = ValidatePin(type_, value);
  if (FAILED(hr)) return hr;
  return PutBstrProperty(pin_, value);
}

HRESULT CAddressObj::get_Type(zelAddrType* value) { return GetValueProperty(static_cast<zelAddrType>(type_), value); }

HRESULT CAddressObj::put_Type(zelAddrType value) {
  type_ = value;
  return S_OK;
}

HRESULT CAddressObj::get_id(VARIANT* value) { return GetVariantProperty(id_, value); }

HRESULT CAddressObj::put_id(VARIANT value) { return Recorded(VariantCopy(&id_, &value)); }

HRESULT CAddressObj::get_UsageCode(BSTR* value) { return GetBstrProperty(usageCode_, value); }

HRESULT CAddressObj::put_UsageCode(BSTR value) { return PutBstrProperty(usageCode_, value); }
