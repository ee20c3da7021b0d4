// The reference counting IUnknowns: CountedObject for an object that answers one interface besides
// IUnknown, InnerUnknown for the own, non-delegating IUnknown of an object that can be aggregated.
#pragma once
#include "errorstore.h"
#include "zelcom.h"

// Deletes the object at its last Release.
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

// Answers IUnknown itself and asks Owner::QueryInner (which hands out no reference) for any other
// interface; deletes the owner at its last Release.
template <class Owner>
struct InnerUnknown final : IUnknown {
  explicit InnerUnknown(Owner* owner) : owner_(owner) {}
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return Recorded(E_INVALIDARG);
    *ppv = nullptr;
    IUnknown* found = IsEqualIID(riid, IID_IUnknown) ? this : owner_->QueryInner(riid);
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *ppv = found;
    return S_OK;
  }
  ULONG ZEL_CALL AddRef() override { return ++count_; }
  ULONG ZEL_CALL Release() override {
    ULONG n = --count_;
    if (n == 0) delete owner_;
    return n;
  }

 private:
  Owner* owner_;
  ULONG count_ = 0;
};
