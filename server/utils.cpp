#include "utils.h"

#include "errorstore.h"

HRESULT GetAddresses(_IOutMessage* message, _IAddresses** out) {
  if (!message || !out) return Recorded(E_INVALIDARG);
  *out = nullptr;
  IDispatch* collection = nullptr;
  HRESULT hr = message->get_Addresses(&collection);
  if (FAILED(hr) || !collection) {
    RecordError(FAILED(hr) ? hr : E_POINTER, u"Failed to addresses collection.");
    return FAILED(hr) ? hr : E_POINTER;
  }
  hr = Recorded(collection->QueryInterface(IID__IAddresses, reinterpret_cast<void**>(out)));
  collection->Release();
  return hr;
}

HRESULT GetAddressItem(LONG index, _IAddresses* addresses, _IAddress** out) {
  if (!addresses || !out) return Recorded(E_INVALIDARG);
  *out = nullptr;
  IDispatch* item = nullptr;
  HRESULT hr = addresses->get_Item(index, &item);
  if (FAILED(hr)) return Recorded(hr);
  // Item answers S_OK with nothing for an index outside the collection.
  if (!item) return Recorded(E_INVALIDARG);
  hr = Recorded(item->QueryInterface(IID__IAddress, reinterpret_cast<void**>(out)));
  item->Release();
  return hr;
}
