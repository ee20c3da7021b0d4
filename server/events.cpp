/*
 * Add creates an event object and passes it, with the caller's pointer, to AppendItem.
 */
#include "events.h"

#include "event.h"

HRESULT CEventsObj::Add(IDispatch** event) {
  if (!event) return Recorded(E_INVALIDARG);
  *event = nullptr;
  IDispatch* item = nullptr;
  HRESULT hr = CreateAutoObject<CEventObj>(&item);
  if (FAILED(hr)) return hr;
  return AppendItem(item, event);
}
