/*
 * Implements an outgoing message: stored properties, three child collections, and the operations
 * Send and GetStatus. The children are raw pointers that each own one reference; Replace swaps
 * them and the destructor gives them up. Both operations go through RunOperation, which lends the
 * message's own interface to a function and turns its result into a status. That function gets
 * only the interface, so it works through the same properties a client sets.
 */
#include "outmsg.h"

#include <utility>

#include "addrs.h"
#include "bstrprop.h"
#include "delivstat.h"
#include "events.h"
#include "send.h"

namespace {

// Hands a new collection object to held; the new one is referenced before the old one goes.
void Replace(IDispatch*& held, IDispatch* value) {
  // Order matters when value is already held: with a count of 1, AddRef makes 2 and Release
  // returns to 1; released first, the object would be gone.
  if (value) value->AddRef();
  if (held) held->Release();
  held = value;
}

}  // namespace

// Moves the text in, so the message takes over the string without a copy.
COutMessageObj::COutMessageObj(IUnknown* outer, zel::Bstr text) : ZelAutoObject(outer), text_(std::move(text)) {}

COutMessageObj::~COutMessageObj() {
  if (events_) events_->Release();
  if (addresses_) addresses_->Release();
  if (replies_) replies_->Release();
}

HRESULT COutMessageObj::get_Addresses(IDispatch** value) { return GetChild<CAddressesObj>(addresses_, value); }

HRESULT COutMessageObj::put_Addresses(IDispatch* value) {
  // The recipients can be swapped but not removed; put_Replies does accept null, which drops the
  // reply addresses.
  if (!value) return Recorded(E_INVALIDARG);
  Replace(addresses_, value);
  return S_OK;
}

HRESULT COutMessageObj::get_Replies(IDispatch** value) { return GetChild<CAddressesObj>(replies_, value); }

HRESULT COutMessageObj::put_Replies(IDispatch* value) {
  Replace(replies_, value);
  return S_OK;
}

HRESULT COutMessageObj::get_Events(IDispatch** value) { return GetChild<CEventsObj>(events_, value); }

HRESULT COutMessageObj::get_MsgNumber(INT* value) { return GetValueProperty(msgNumber_, value); }

HRESULT COutMessageObj::put_MsgNumber(INT value) {
  msgNumber_ = value;
  return S_OK;
}

HRESULT COutMessageObj::get_Text(BSTR* value) { return GetBstrProperty(text_, value); }
HRESULT COutMessageObj::put_Text(BSTR value) { return PutBstrProperty(text_, value); }
HRESULT COutMessageObj::get_MsgID(BSTR* value) { return GetBstrProperty(msgId_, value); }
HRESULT COutMessageObj::put_MsgID(BSTR value) { return PutBstrProperty(msgId_, value); }

HRESULT COutMessageObj::get_Type(zelMsgType* value) { return GetValueProperty(static_cast<zelMsgType>(type_), value); }

HRESULT COutMessageObj::put_Type(zelMsgType value) {
  type_ = value;
  return S_OK;
}

HRESULT COutMessageObj::get_id(VARIANT* value) { return GetVariantProperty(id_, value); }

HRESULT COutMessageObj::put_id(VARIANT value) { return Recorded(VariantCopy(&id_, &value)); }

HRESULT COutMessageObj::get_Time(VARIANT* value) { return GetVariantProperty(time_, value); }

// Stored as put, whatever its type; DeliverAfter instead goes through a DATE.
HRESULT COutMessageObj::put_Time(VARIANT value) { return Recorded(VariantCopy(&time_, &value)); }

HRESULT COutMessageObj::get_Options(zelMsgFlags* value) {
  return GetValueProperty(static_cast<zelMsgFlags>(options_), value);
}

HRESULT COutMessageObj::put_Options(zelMsgFlags value) {
  options_ = value;
  return S_OK;
}

HRESULT COutMessageObj::get_Responses(VARIANT* value) { return GetVariantProperty(responses_, value); }

HRESULT COutMessageObj::put_Responses(VARIANT value) {
  if (value.vt == VT_EMPTY) return Recorded(VariantClear(&responses_));
  if (value.vt != (VT_ARRAY | VT_BSTR)) return Recorded(E_INVALIDARG);
  // Copies the array and its strings, so later changes by the caller don't reach the message.
  return Recorded(VariantCopy(&responses_, &value));
}

HRESULT COutMessageObj::get_DeliverAfter(VARIANT* value) { return GetDateProperty(deliverAfter_, value); }

HRESULT COutMessageObj::put_DeliverAfter(VARIANT value) { return PutDateProperty(deliverAfter_, value); }

HRESULT COutMessageObj::get_SuppressClaimCheck(INT* value) { return GetValueProperty(suppressClaimCheck_, value); }

HRESULT COutMessageObj::put_SuppressClaimCheck(INT value) {
  suppressClaimCheck_ = value;
  return S_OK;
}

HRESULT COutMessageObj::get_MessageType(INT* value) { return GetValueProperty(messageType_, value); }

HRESULT COutMessageObj::put_MessageType(INT value) {
  messageType_ = value;
  return S_OK;
}

HRESULT COutMessageObj::RunOperation(HRESULT (*operation)(_IOutMessage*), VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  _IOutMessage* self = nullptr;
  // Asked of the non-delegating IUnknown, so an outer object in an aggregate can't answer with an
  // interface of its own.
  HRESULT hr = Recorded(NonDelegating()->QueryInterface(IID__IOutMessage, reinterpret_cast<void**>(&self)));
  if (FAILED(hr)) return hr;
  hr = Recorded(operation(self));
  // Held until the operation ends, so the message survives the client letting go meanwhile; after
  // this line no member is touched, as it may drop the last reference.
  self->Release();
  *status = SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT COutMessageObj::Send(VARIANT_BOOL* status) { return RunOperation(SendOutMessage, status); }
HRESULT COutMessageObj::GetStatus(VARIANT_BOOL* status) { return RunOperation(GetMessageStatus, status); }
