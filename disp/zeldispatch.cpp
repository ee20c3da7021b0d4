#include "zeldispatch.h"

#include <new>

#include "counted.h"
#include "errorstore.h"
#include "objcount.h"

namespace {

class ZelDispatch final : public IDispatch {
 public:
  ZelDispatch(REFGUID libid, REFIID iid, IUnknown* owner)
      : inner_(this), owner_(owner ? owner : &inner_), libid_(libid), iid_(iid) {
    IncObjectCount();
  }
  ~ZelDispatch() { DecObjectCount(); }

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
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(libid_, 1, 0, 0x409, &lib);
    if (FAILED(hr)) return Recorded(hr);
    hr = lib->GetTypeInfoOfGuid(iid_, info);
    lib->Release();
    return Recorded(hr);
  }

  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) return hr;
    hr = Recorded(info->GetIDsOfNames(names, count, dispids));
    info->Release();
    return hr;
  }

  HRESULT ZEL_CALL Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr) override {
    ClearRecordedError();
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) {
      ClearRecordedError();
      return hr;
    }
    IDispatch* dual = nullptr;
    hr = owner_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dual));
    if (FAILED(hr)) {
      info->Release();
      ClearRecordedError();
      return hr;
    }
    hr = info->Invoke(dual, dispid, flags, params, result, excep, argErr);
    if (FAILED(hr) && excep) {
      excep->wCode = 1001;
      excep->bstrSource = SysAllocString(u"Vorlan.2Way");
      excep->bstrDescription = GetRecordedErrorText();
      excep->bstrHelpFile = nullptr;
      excep->dwHelpContext = 0;
      excep->pfnDeferredFillIn = nullptr;
      excep->scode = GetRecordedErrorCode();
    }
    dual->Release();
    info->Release();
    ClearRecordedError();
    return hr;
  }

 private:
  friend struct InnerUnknown<ZelDispatch>;
  IUnknown* QueryInner(REFIID riid) {
    return IsEqualIID(riid, IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
  }

  InnerUnknown<ZelDispatch> inner_;
  IUnknown* owner_;
  GUID libid_;
  IID iid_;
};

}  // namespace

HRESULT CreateDispatcher(REFGUID libid, REFIID iid, void* dual, IUnknown* owner, IUnknown** out) {
  if (out) *out = nullptr;
  if (!dual || !owner || !out) return Recorded(E_INVALIDARG);
  auto* d = new (std::nothrow) ZelDispatch(libid, iid, owner);
  if (!d) return Recorded(E_OUTOFMEMORY);
  *out = d->NonDelegating();
  (*out)->AddRef();
  return S_OK;
}
