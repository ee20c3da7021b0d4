// CEventsObj: the delivery events of one out-message, in the order they were added.
#pragma once
#include "autoobj.h"

class CEventsObj final : public ZelCollection<_IEvents, IID__IEvents> {
 public:
  explicit CEventsObj(IUnknown* outer) : ZelCollection(outer) {}

  HRESULT ZEL_CALL Add(IDispatch** event) override;
  HRESULT ZEL_CALL Remove(LONG index) override { return RemoveItem(index); }
  HRESULT ZEL_CALL RemoveAll() override { return RemoveAllItems(); }
};
