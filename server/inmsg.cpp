/*
 * Implements a received message as stored properties plus two operations, delete and reply, that
 * hand the message's own interface to other functions. A put of a different state marks the
 * message as changed, which the in-box reads through StateChanged; SetStateNoUpdate stores a state
 * without setting that mark. The sender's address is a child object, set through a second
 * interface that QueryMore adds to those of the base class.
 */
#include "inmsg.h"

#include "pmuops.h"

#include "address.h"
#include "bstrprop.h"
#include "comref.h"
#include "retinbox.h"

CInMessageObj::~CInMessageObj() {
  if (from_) from_->Release();
}

IUnknown* CInMessageObj::QueryMore(REFIID riid) {
  // The cast selects the _IReceivedFrom base, whose vtable differs from the main interface's; the
  // pointer is returned without an AddRef here.
  if (IsEqualIID(riid, IID__IReceivedFrom)) return static_cast<_IReceivedFrom*>(this);
  return nullptr;
}

HRESULT CInMessageObj::get_Text(BSTR* value) { return GetBstrProperty(text_, value); }
HRESULT CInMessageObj::put_Text(BSTR value) { return PutBstrProperty(text_, value); }
HRESULT CInMessageObj::get_SenderID(BSTR* value) { return GetBstrProperty(senderId_, value); }
HRESULT CInMessageObj::put_SenderID(BSTR value) { return PutBstrProperty(senderId_, value); }
HRESULT CInMessageObj::get_MsgID(BSTR* value) { return GetBstrProperty(msgId_, value); }
HRESULT CInMessageObj::put_MsgID(BSTR value) { return PutBstrProperty(msgId_, value); }

HRESULT CInMessageObj::get_Type(zelMsgType* value) { return GetValueProperty(static_cast<zelMsgType>(type_), value); }

HRESULT CInMessageObj::put_Type(zelMsgType value) {
  type_ = value;
  return S_OK;
}

HRESULT CInMessageObj::get_Time(VARIANT* value) { return GetDateProperty(time_, value); }

HRESULT CInMessageObj::put_Time(VARIANT value) { return PutDateProperty(time_, value); }

HRESULT CInMessageObj::get_From(IDispatch** value) { return GetChild<CAddressObj>(from_, value); }

HRESULT CInMessageObj::get_id(VARIANT* value) { return GetVariantProperty(id_, value); }

HRESULT CInMessageObj::put_id(VARIANT value) { return Recorded(VariantCopy(&id_, &value)); }

HRESULT CInMessageObj::get_State(zelMsgState* value) {
  return GetValueProperty(static_cast<zelMsgState>(state_), value);
}

HRESULT CInMessageObj::put_State(zelMsgState value) {
  // Putting the state the message already has leaves the flag alone, so it gives UpdateStates
  // nothing to do.
  if (value == state_) return S_OK;
  state_ = value;
  stateChanged_ = true;
  return S_OK;
}

HRESULT CInMessageObj::SetStateNoUpdate(zelMsgState state) {
  state_ = state;
  return S_OK;
}

HRESULT CInMessageObj::get_MsgNumber(INT* value) { return GetValueProperty(msgNumber_, value); }

HRESULT CInMessageObj::put_MsgNumber(INT value) {
  msgNumber_ = value;
  return S_OK;
}

HRESULT CInMessageObj::get_Options(zelMsgFlags* value) {
  return GetValueProperty(static_cast<zelMsgFlags>(options_), value);
}

HRESULT CInMessageObj::put_Options(zelMsgFlags value) {
  options_ = value;
  return S_OK;
}

HRESULT CInMessageObj::get_Responses(VARIANT* value) { return GetVariantProperty(responses_, value); }

HRESULT CInMessageObj::put_Responses(VARIANT value) {
  // VariantCopy duplicates the array and its strings, so the caller keeps its own.
  if (value.vt == (VT_ARRAY | VT_BSTR)) return Recorded(VariantCopy(&responses_, &value));
  if (value.vt == VT_EMPTY) return Recorded(VariantClear(&responses_));
  return Recorded(E_INVALIDARG);
}

HRESULT CInMessageObj::get_StateChanged(VARIANT_BOOL* value) {
  return GetValueProperty(stateChanged_ ? VARIANT_TRUE : VARIANT_FALSE, value);
}

HRESULT CInMessageObj::DeleteMsg(VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  Ref<_IInMessage> self;
  // The class has two IUnknown bases, so the cast names one; the reference also keeps the message
  // alive during the delete.
  HRESULT hr = QueryRef(static_cast<_IInMessage*>(this), IID__IInMessage, self);
  if (FAILED(hr)) return hr;
  hr = DeleteInMessage(self.get());
  if (FAILED(hr)) return Refuse(hr, u"Failure to delete messages");
  *status = VARIANT_TRUE;
  return S_OK;
}

HRESULT CInMessageObj::SendReply(INT index, VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  Ref<_IInMessage> self;
  HRESULT hr = QueryRef(static_cast<_IInMessage*>(this), IID__IInMessage, self);
  if (FAILED(hr)) return hr;
  // SendPmuReply refuses a message whose state isn't zelStatePmu, so status stays false for the
  // others.
  if (FAILED(hr = Recorded(SendPmuReply(self.get(), index)))) return hr;
  *status = VARIANT_TRUE;
  return S_OK;
}

HRESULT CInMessageObj::SetReceivedFrom(zelAddrType type, BSTR number) {
  if (from_) {
    from_->Release();
    // Cleared before the create, so a failure there can't leave from_ pointing at the released
    // address.
    from_ = nullptr;
  }
  // SysStringLen gives 0 for a null BSTR, so null and empty numbers both become nullptr.
  return CreateAutoObject<CAddressObj>(&from_, SysStringLen(number) ? number : nullptr, static_cast<LONG>(type));
}
