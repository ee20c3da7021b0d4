/*
 * Makes root objects for COM: the class object creates a root, initialises it and queries it for
 * the interface asked for, holding a temporary reference meanwhile.
 */
#include "factory.h"

#include <new>

#include "counted.h"
#include "engineitf.h"
#include "errorstore.h"
#include "objcount.h"
#include "tolvar.h"

namespace {

class CTolvarFactory final : public CountedObject<CTolvarFactory, IClassFactory, IID_IClassFactory> {
 public:
  HRESULT ZEL_CALL CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return Recorded(E_INVALIDARG);
    *ppv = nullptr;
    // COM's aggregation rule: an outer object may ask only for IUnknown, which must be the
    // non-delegating one.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return Recorded(E_NOINTERFACE);
    auto* root = new (std::nothrow) CTolvarObj(outer);
    if (!root) return Recorded(E_OUTOFMEMORY);
    IUnknown* unk = root->NonDelegating();
    // Keeps the root alive through Init and QueryInterface; both exits give this reference back.
    unk->AddRef();
    HRESULT hr = root->Init();
    if (FAILED(hr)) {
      RecordError(hr);
      unk->Release();
      return hr;
    }
    hr = Recorded(unk->QueryInterface(riid, ppv));
    unk->Release();
    return hr;
  }

  HRESULT ZEL_CALL LockServer(BOOL lock) override {
    if (lock) {
      IncLockCount();
    } else {
      DecLockCount();
    }
    return S_OK;
  }
};

}  // namespace

HRESULT CreateTolvarFactory(IClassFactory** out) {
  *out = new (std::nothrow) CTolvarFactory;
  if (!*out) return Recorded(E_OUTOFMEMORY);
  (*out)->AddRef();
  return S_OK;
}
