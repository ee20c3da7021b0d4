// CAddressObj: one destination of a page (a pager PIN or an e-mail address) with its usage code.
#pragma once
#include "autoobj.h"

class CAddressObj final : public ZelAutoObject<_IAddress, IID__IAddress> {
 public:
  // pin: the already validated PIN, or null for none.
  explicit CAddressObj(IUnknown* outer, const OLECHAR* pin = nullptr, LONG type = zelAddr2WayPin);

  HRESULT ZEL_CALL get_Pin(BSTR* value) override;
  HRESULT ZEL_CALL put_Pin(BSTR value) override;
  HRESULT ZEL_CALL get_Type(zelAddrType* value) override;
  HRESULT ZEL_CALL put_Type(zelAddrType value) override;
  HRESULT ZEL_CALL get_id(VARIANT* value) override;
  HRESULT ZEL_CALL put_id(VARIANT value) override;
  HRESULT ZEL_CALL get_UsageCode(BSTR* value) override;
  HRESULT ZEL_CALL put_UsageCode(BSTR value) override;

 private:
  ~CAddressObj() override;

  zel::Variant id_;
  zel::Bstr pin_;
  LONG type_;
  zel::Bstr usageCode_;
};
