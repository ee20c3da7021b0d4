// CountedObject: the IUnknown of an object that answers one interface besides IUnknown and deletes
// itself at its last Release.
#pragma once
#include "errorstore.h"
#include "zelcom.h"

template <class Derived, class Itf, const IID& kIid>
class CountedObject : public Itf {
 public:
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return Recorded(E_INVALIDARG);
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIid)) return E_NOINTERFACE;
    *ppv = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
  }
  ULONG ZEL_CALL AddRef() override { return ++count_; }
  ULONG ZEL_CALL Release() override {
    ULONG n = --count_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

 private:
  ULONG count_ = 0;
};
