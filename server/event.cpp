/*
 * Stores one delivery event behind property calls, leaving checks and copies to shared helpers.
 */
#include "event.h"

#include "address.h"
#include "bstrprop.h"

// Gives back the reference held on the recipient, which is null if Recipient was never asked for.
CEventObj::~CEventObj() {
  if (recipient_) recipient_->Release();
}

HRESULT CEventObj::get_Type(zelEventType* value) { return GetValueProperty(static_cast<zelEventType>(type_), value); }

HRESULT CEventObj::put_Type(zelEventType value) {
  type_ = value;
  return S_OK;
}

HRESULT CEventObj::get_Status(BSTR* value) { return GetBstrProperty(status_, value); }
HRESULT CEventObj::put_Status(BSTR value) { return PutBstrProperty(status_, value); }
HRESULT CEventObj::get_Reply(BSTR* value) { return GetBstrProperty(reply_, value); }
HRESULT CEventObj::put_Reply(BSTR value) { return PutBstrProperty(reply_, value); }

HRESULT CEventObj::get_Time(VARIANT* value) { return GetDateProperty(time_, value); }

HRESULT CEventObj::put_Time(VARIANT value) { return PutDateProperty(time_, value); }

HRESULT CEventObj::get_Recipient(IDispatch** value) { return GetChild<CAddressObj>(recipient_, value); }

HRESULT CEventObj::get_id(VARIANT* value) { return GetVariantProperty(id_, value); }

// VariantCopy frees the old id and makes a copy of its own, so the caller keeps its value.
HRESULT CEventObj::put_id(VARIANT value) { return Recorded(VariantCopy(&id_, &value)); }
