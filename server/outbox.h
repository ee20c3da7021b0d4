// COutBoxObj: the collection out-messages are created in, in the order of creation.
#pragma once
#include "autoobj.h"

class COutBoxObj final : public ZelCollection<_IOutBox, IID__IOutBox> {
 public:
  explicit COutBoxObj(IUnknown* outer) : ZelCollection(outer) {}

  HRESULT ZEL_CALL Add(VARIANT text, IDispatch** message) override;
  HRESULT ZEL_CALL Remove(LONG index) override { return RemoveItem(index); }
  HRESULT ZEL_CALL RemoveAll() override { return RemoveAllItems(); }
};
