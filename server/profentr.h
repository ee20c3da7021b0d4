// CProfEntryObj: one parameter of the subscriber's profile (group, parameter number and value).
#pragma once
#include "autoobj.h"

class CProfEntryObj final : public ZelAutoObject<_IProfEntry, IID__IProfEntry> {
 public:
  explicit CProfEntryObj(IUnknown* outer) : ZelAutoObject(outer) {}

  HRESULT ZEL_CALL get_Group(INT* value) override;
  HRESULT ZEL_CALL get_ParamID(INT* value) override;
  HRESULT ZEL_CALL get_Value(VARIANT* value) override;
  HRESULT ZEL_CALL put_Value(VARIANT value) override;
  HRESULT ZEL_CALL get_Dirty(VARIANT_BOOL* value) override;

  // Set once by the profile that makes the entry; the value given is not a change.
  HRESULT Assign(INT group, INT paramId, const VARIANT& value);

 private:
  ~CProfEntryObj() override = default;

  INT group_ = 0;
  INT paramId_ = 0;
  zel::Variant value_;
  bool dirty_ = false;
};
