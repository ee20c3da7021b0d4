#include "factory.h"

#include <new>

#include "engineitf.h"
#include "errorstore.h"
#include "objcount.h"
#include "tolvar.h"

namespace {

class CTolvarFactory final : public IClassFactory {
 public:
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return Recorded(E_INVALIDARG);
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG ZEL_CALL AddRef() override { return ++count_; }
  ULONG ZEL_CALL Release() override {
    ULONG n = --count_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT ZEL_CALL CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return Recorded(E_INVALIDARG);
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return Recorded(E_NOINTERFACE);
    auto* root = new (std::nothrow) CTolvarObj(outer);
    if (!root) return Recorded(E_OUTOFMEMORY);
    IUnknown* unk = root->NonDelegating();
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

 private:
  ULONG count_ = 0;
};

}  // namespace

HRESULT CreateTolvarFactory(IClassFactory** out) {
  *out = new (std::nothrow) CTolvarFactory;
  if (!*out) return Recorded(E_OUTOFMEMORY);
  (*out)->AddRef();
  return S_OK;
}
