// CProfileObj: the subscriber's profile as a collection of entries, read from and written back to the
// service; SecurityCode is the entry of group 1, parameter 62.
#pragma once
#include "autoobj.h"

class CProfileObj final : public ZelCollection<_IProfile, IID__IProfile> {
 public:
  explicit CProfileObj(IUnknown* outer) : ZelCollection(outer) {}

  HRESULT ZEL_CALL Add(INT group, INT paramId, VARIANT value, IDispatch** entry) override;
  HRESULT ZEL_CALL Retrieve(VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL get_SecurityCode(BSTR* code) override;
  HRESULT ZEL_CALL put_SecurityCode(BSTR code) override;
  HRESULT ZEL_CALL Update(VARIANT_BOOL* status) override;

 private:
  ~CProfileObj() override = default;
  // The first entry with that group and parameter, with one reference, or none.
  HRESULT FindEntry(INT group, INT paramId, _IProfEntry** entry);
};
