/*
 * Builds an address from two optional variants and appends it; the collection keeps the creation
 * reference and the caller gets a second.
 */
#include "addrs.h"

#include "address.h"
#include "convert.h"

HRESULT CAddressesObj::Add(VARIANT pin, VARIANT type, IDispatch** address) {
  if (!address) return Recorded(E_INVALIDARG);
  *address = nullptr;

  LONG addrType = zelAddr2WayPin;
  switch (type.vt) {
    case VT_I4: addrType = type.lVal; break;
    case VT_I2: addrType = type.iVal; break;
    // An omitted optional argument arrives as VT_ERROR, so the default type stays.
    case VT_ERROR:
    case VT_EMPTY: break;
    default: return Recorded(E_INVALIDARG);
  }

  const OLECHAR* pinText = nullptr;
  switch (pin.vt) {
    case VT_BSTR: {
      // The constructor does not check the pin, so it is checked here against the type just read.
      HRESULT hr = ValidatePin(addrType, pin.bstrVal);
      if (FAILED(hr)) return hr;
      pinText = pin.bstrVal;
      break;
    }
    case VT_ERROR:
    case VT_EMPTY: break;
    default: return Recorded(E_INVALIDARG);
  }

  IDispatch* item = nullptr;
  HRESULT hr = CreateAutoObject<CAddressObj>(&item, pinText, addrType);
  if (FAILED(hr)) return hr;
  AppendItem(item, address);
  return S_OK;
}
