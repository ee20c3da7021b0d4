#include "zeldispatch.h"

#include <new>

#include "counted.h"
#include "errorstore.h"
#include "objcount.h"
#include "zelregistry.h"

namespace {

// Like the object it serves, a dispatcher is used by one thread at a time.
class ZelDispatch final : public IDispatch {
 public:
  ZelDispatch(REFGUID libid, REFIID iid, void* dual, IUnknown* owner)
      : inner_(this), owner_(owner ? owner : &inner_), dual_(dual), libid_(libid), iid_(iid) {
    IncObjectCount();
  }
  ~ZelDispatch() {
    Forget();
    DecObjectCount();
  }

  IUnknown* NonDelegating() { return &inner_; }

  // The face's IUnknown counts on the owner.
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  ULONG ZEL_CALL AddRef() override { return owner_->AddRef(); }
  ULONG ZEL_CALL Release() override { return owner_->Release(); }

  HRESULT ZEL_CALL GetTypeInfoCount(UINT* count) override {
    if (!count) return Recorded(E_INVALIDARG);
    *count = 1;
    return S_OK;
  }

  HRESULT ZEL_CALL GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (!info) return Recorded(E_INVALIDARG);
    *info = nullptr;
    HRESULT hr = Recorded(Current());
    if (FAILED(hr)) return hr;
    info_->AddRef();
    *info = info_;
    return S_OK;
  }

  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids) override {
    HRESULT hr = Recorded(Current());
    if (FAILED(hr)) return hr;
    return Recorded(info_->GetIDsOfNames(names, count, dispids));
  }

  HRESULT ZEL_CALL Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr) override {
    ClearRecordedError();
    HRESULT hr = Current();
    if (FAILED(hr)) return hr;
    // The object and the type stay held for the call: the member may drop the caller's reference, or call back
    // in after a registry change.
    owner_->AddRef();
    ITypeInfo* info = info_;
    info->AddRef();
    hr = info->Invoke(dual_, dispid, flags, params, result, excep, argErr);
    if (FAILED(hr) && excep) {
      excep->wCode = 1001;
      excep->bstrSource = SysAllocString(u"Vorlan.2Way");
      excep->bstrDescription = GetRecordedErrorText();
      excep->bstrHelpFile = nullptr;
      excep->dwHelpContext = 0;
      excep->pfnDeferredFillIn = nullptr;
      excep->scode = GetRecordedErrorCode();
    }
    info->Release();
    ClearRecordedError();
    owner_->Release();  // may delete this
    return hr;
  }

 private:
  // The interface's type from the registered library, kept while the registry is unchanged: a change makes
  // the next call look the library up again, and one no longer registered fails that call.
  HRESULT Current() {
    const uint64_t generation = zel::RegistryGeneration();
    if (info_ && generation == generation_) return S_OK;
    Forget();
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(libid_, 1, 0, 0x409, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(iid_, &info_);
    lib->Release();
    if (FAILED(hr)) return hr;
    generation_ = generation;
    return S_OK;
  }

  void Forget() {
    if (info_) info_->Release();
    info_ = nullptr;
  }

  friend struct InnerUnknown<ZelDispatch>;
  IUnknown* QueryInner(REFIID riid) {
    return IsEqualIID(riid, IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
  }

  InnerUnknown<ZelDispatch> inner_;
  IUnknown* owner_;
  void* dual_;  // the owner's dual interface, held without a reference
  GUID libid_;
  IID iid_;
  ITypeInfo* info_ = nullptr;
  uint64_t generation_ = 0;  // the registry's generation info_ was found under
};

}  // namespace

HRESULT CreateDispatcher(REFGUID libid, REFIID iid, void* dual, IUnknown* owner, IUnknown** out) {
  if (out) *out = nullptr;
  if (!dual || !owner || !out) return Recorded(E_INVALIDARG);
  auto* d = new (std::nothrow) ZelDispatch(libid, iid, dual, owner);
  if (!d) return Recorded(E_OUTOFMEMORY);
  *out = d->NonDelegating();
  (*out)->AddRef();
  return S_OK;
}
