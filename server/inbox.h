// CInBoxObj: the messages received from the subscriber's mailbox, the filter a retrieve uses and the
// mailbox operations on the whole collection.
#pragma once
#include "autoobj.h"

class CInBoxObj final : public ZelCollection<_IInBox, IID__IInBox> {
 public:
  explicit CInBoxObj(IUnknown* outer) : ZelCollection(outer) {}

  HRESULT ZEL_CALL get_Hours(INT* value) override;
  HRESULT ZEL_CALL put_Hours(INT value) override;
  HRESULT ZEL_CALL get_Types(LONG* value) override;
  HRESULT ZEL_CALL put_Types(LONG value) override;
  HRESULT ZEL_CALL get_States(LONG* value) override;
  HRESULT ZEL_CALL put_States(LONG value) override;
  HRESULT ZEL_CALL Add(IDispatch** message) override;
  HRESULT ZEL_CALL Remove(LONG index) override { return RemoveItem(index); }
  HRESULT ZEL_CALL RemoveAll() override { return RemoveAllItems(); }
  HRESULT ZEL_CALL Retrieve(VARIANT hours, VARIANT types, VARIANT states, VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL WaitForMsgs(LONG* count) override;
  HRESULT ZEL_CALL UpdateStates(LONG* changed) override;

 private:
  // Private, so outside code can't put the object on the stack or delete it directly.
  ~CInBoxObj() override = default;

  // These three are the filter: the properties and Retrieve's arguments both write them, and they
  // keep their values between calls.
  INT hours_ = 0;
  LONG types_ = 1;
  // State flags joined by OR into one mask; the default names new, filed and held.
  LONG states_ = zelStateNew | zelStateFiled | zelStateHeld;
};
