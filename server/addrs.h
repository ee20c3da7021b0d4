// CAddressesObj: a list of addresses (an out-message's recipients or reply addresses).
#pragma once
#include "autoobj.h"

class CAddressesObj final : public ZelCollection<_IAddresses, IID__IAddresses> {
 public:
  explicit CAddressesObj(IUnknown* outer) : ZelCollection(outer) {}

  HRESULT ZEL_CALL Add(VARIANT pin, VARIANT type, IDispatch** address) override;
  HRESULT ZEL_CALL Remove(LONG index) override { return RemoveItem(index); }
  HRESULT ZEL_CALL RemoveAll() override { return RemoveAllItems(); }
};
