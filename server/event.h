// CEventObj: one delivery event of a sent page at one recipient: its type, text, time and reply.
#pragma once
#include "autoobj.h"

// The status operation fills an event through the put calls. Recipient has no setter: callers
// change the address object it returns.
class CEventObj final : public ZelAutoObject<_IEvent, IID__IEvent> {
 public:
  explicit CEventObj(IUnknown* outer) : ZelAutoObject(outer) {}

  HRESULT ZEL_CALL get_Type(zelEventType* value) override;
  HRESULT ZEL_CALL put_Type(zelEventType value) override;
  HRESULT ZEL_CALL get_Status(BSTR* value) override;
  HRESULT ZEL_CALL put_Status(BSTR value) override;
  HRESULT ZEL_CALL get_Time(VARIANT* value) override;
  HRESULT ZEL_CALL put_Time(VARIANT value) override;
  HRESULT ZEL_CALL get_Reply(BSTR* value) override;
  HRESULT ZEL_CALL put_Reply(BSTR value) override;
  HRESULT ZEL_CALL get_Recipient(IDispatch** value) override;
  HRESULT ZEL_CALL get_id(VARIANT* value) override;
  HRESULT ZEL_CALL put_id(VARIANT value) override;

 private:
  // Private, so an event cannot be deleted directly from outside.
  ~CEventObj() override;

  zel::Variant id_;
  LONG type_ = zelEventNone;
  zel::Bstr status_;
  DATE time_ = 0.0;
  zel::Bstr reply_;
  // An owned reference, null at first and filled through get_Recipient, so the destructor must
  // release it.
  IDispatch* recipient_ = nullptr;
};
