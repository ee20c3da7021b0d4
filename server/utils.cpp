/*
 * Wraps the out-message's COM collection calls and builds the string arrays of responses.
 * GetAddresses fetches the collection that GetAddressItem then indexes. Both take a plain
 * IDispatch, ask it for the typed interface and drop the first reference, so the caller releases
 * just the one in out. Out is nulled before the first COM call.
 */
#include "utils.h"

#include "convert.h"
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
  // QueryInterface adds out's own reference, so the one from get_Addresses must go whether or not
  // the query succeeded.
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

HRESULT MakeBstrArray(std::span<const std::string> texts, VARIANT* out) {
  if (!out) return Recorded(E_INVALIDARG);
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (!array) return Recorded(E_OUTOFMEMORY);
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    zel::Bstr element;
    HRESULT hr = MakeBstr(texts[static_cast<size_t>(i)].c_str(), element);
    // SafeArrayPutElement stores a copy of the string, so element can die with each turn of the
    // loop.
    if (SUCCEEDED(hr)) hr = Recorded(SafeArrayPutElement(array, &i, element.get()));
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
  }
  // The array is complete before out is touched, so an earlier failure leaves the caller's variant
  // as it was.
  HRESULT hr = Recorded(VariantClear(out));
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = array;
  return S_OK;
}
