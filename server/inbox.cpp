/*
 * Runs the mailbox operations on the in-box collection and holds the filter for them. Retrieve
 * first stores its arguments in the same members that the Hours, Types and States properties
 * expose, then passes only the collection's interface on. WaitForMsgs sets the interval for a
 * later wait by whether messages came, and UpdateStates passes on the messages that report a
 * changed state.
 */
#include "inbox.h"

#include "bstrprop.h"
#include "comref.h"
#include "inmsg.h"
#include "retinbox.h"

namespace {

constexpr int32_t kWaitAfterNews = 15;
constexpr int32_t kWaitAfterNone = 90;

// A filter argument of Retrieve: a 32-bit or 16-bit integer replaces value, an absent one keeps it.
HRESULT TakeFilter(const VARIANT& arg, int32_t& value) {
  switch (arg.vt) {
    case VT_I4: value = arg.lVal; return S_OK;
    case VT_I2: value = arg.iVal; return S_OK;
    case VT_EMPTY:
    // Automation passes an omitted optional argument as VT_ERROR, so it counts as absent.
    case VT_ERROR: return S_OK;
    default: return Recorded(E_INVALIDARG);
  }
}

}  // namespace

HRESULT CInBoxObj::get_Hours(INT* value) { return GetValueProperty(hours_, value); }

HRESULT CInBoxObj::put_Hours(INT value) {
  hours_ = value;
  return S_OK;
}

HRESULT CInBoxObj::get_Types(LONG* value) { return GetValueProperty(types_, value); }

HRESULT CInBoxObj::put_Types(LONG value) {
  types_ = value;
  return S_OK;
}

HRESULT CInBoxObj::get_States(LONG* value) { return GetValueProperty(states_, value); }

HRESULT CInBoxObj::put_States(LONG value) {
  states_ = value;
  return S_OK;
}

HRESULT CInBoxObj::Add(IDispatch** message) {
  if (!message) return Recorded(E_INVALIDARG);
  *message = nullptr;
  IDispatch* item = nullptr;
  HRESULT hr = CreateAutoObject<CInMessageObj>(&item);
  if (FAILED(hr)) return hr;
  return AppendItem(item, message);
}

HRESULT CInBoxObj::Retrieve(VARIANT hours, VARIANT types, VARIANT states, VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  // An accepted value stays in the member, so a later call that omits the argument uses it again.
  HRESULT hr = TakeFilter(hours, hours_);
  if (SUCCEEDED(hr)) hr = TakeFilter(types, types_);
  if (SUCCEEDED(hr)) hr = TakeFilter(states, states_);
  if (FAILED(hr)) return hr;

  Ref<_IInBox> self;
  if (FAILED(hr = QueryRef(NonDelegating(), IID__IInBox, self))) return hr;
  hr = RetrieveInBox(self.get());
  if (FAILED(hr)) return Refuse(hr, u"Failed to retrieve InBox");
  *status = VARIANT_TRUE;
  return S_OK;
}

HRESULT CInBoxObj::WaitForMsgs(LONG* count) {
  if (!count) return Recorded(E_INVALIDARG);
  *count = 0;
  Ref<_IInBox> self;
  HRESULT hr = QueryRef(NonDelegating(), IID__IInBox, self);
  if (FAILED(hr)) return hr;
  hr = RetrieveWait(self.get(), WaitInterval(), count);
  // Runs after a failed wait too, so count must be zeroed beforehand: 2 new messages set the
  // interval to 15, none sets it to 90.
  SetWaitInterval(*count > 0 ? kWaitAfterNews : kWaitAfterNone);
  return hr;
}

HRESULT CInBoxObj::UpdateStates(LONG* changed) {
  if (!changed) return Recorded(E_INVALIDARG);
  LONG updated = 0;
  for (int32_t i = 0; i < items_.Size(); ++i) {
    Ref<_IInMessage> message;
    HRESULT hr = QueryRef(items_.At(i), IID__IInMessage, message);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL stateChanged = VARIANT_FALSE;
    if (FAILED(hr = Recorded(message->get_StateChanged(&stateChanged)))) return hr;
    if (!stateChanged) continue;
    if (FAILED(hr = UpdateInMessageState(message.get(), i == items_.Size() - 1))) return hr;
    // Counts the messages passed on: with the first and third of three changed, the result is 2.
    ++updated;
  }
  *changed = updated;
  return S_OK;
}
