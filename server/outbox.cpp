/*
 * Add converts the given text to a string, creates an out-message that takes it over, and appends
 * the message to the collection.
 */
#include "outbox.h"

#include "outmsg.h"

HRESULT COutBoxObj::Add(VARIANT text, IDispatch** message) {
  if (!message) return Recorded(E_INVALIDARG);
  *message = nullptr;
  zel::Variant converted;
  // Converts into a separate variant, so the caller's text keeps its type.
  HRESULT hr = VariantChangeType(&converted, &text, 0, VT_BSTR);
  if (FAILED(hr)) return Recorded(hr);
  // An empty text stays present here, unlike the Text put.
  BSTR s = converted.bstrVal;
  zel::Bstr copy;
  *copy.out() = SysAllocStringLen(s, s ? SysStringLen(s) : 0);
  if (!copy.get()) return Recorded(E_OUTOFMEMORY);
  IDispatch* item = nullptr;
  hr = CreateAutoObject<COutMessageObj>(&item, std::move(copy));
  if (FAILED(hr)) return hr;
  return AppendItem(item, message);
}
