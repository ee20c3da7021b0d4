// The frame of every automation object: non-delegating IUnknown, controlling IUnknown, dual interface
// forwarding to the generic dispatcher, the creation steps, child properties and the collection rules.
#pragma once
#include <new>
#include <utility>

#include "engineitf.h"
#include "counted.h"
#include "errorstore.h"
#include "itemarray.h"
#include "objcount.h"
#include "zelcom.h"
#include "zeldispatch.h"
#include "zelenum.h"

template <class Itf, const IID& kIid>
class ZelAutoObject : public Itf {
 public:
  ZelAutoObject(const ZelAutoObject&) = delete;
  ZelAutoObject& operator=(const ZelAutoObject&) = delete;

  IUnknown* NonDelegating() { return &inner_; }

  // Attaches the dispatcher; the object answers IDispatch only once this has succeeded.
  HRESULT Init() {
    IUnknown* unk = nullptr;
    HRESULT hr = CreateDispatcher(LIBID_Vorlan_2Way, kIid, static_cast<Itf*>(this), &inner_, &unk);
    if (FAILED(hr)) return Recorded(hr);
    dispUnknown_ = unk;
    IDispatch* face = nullptr;
    hr = unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&face));
    if (FAILED(hr)) return Recorded(hr);
    face_ = face;
    face->Release();  // that reference went to this object through the owner
    return S_OK;
  }

  // The dual interface's IUnknown slots go to the controlling IUnknown.
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  ULONG ZEL_CALL AddRef() override { return outer_->AddRef(); }
  ULONG ZEL_CALL Release() override { return outer_->Release(); }

  // Its IDispatch slots go to the dispatcher.
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* count) override {
    if (!face_) return Recorded(E_POINTER);
    return Recorded(face_->GetTypeInfoCount(count));
  }
  HRESULT ZEL_CALL GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    if (!face_) return Recorded(E_POINTER);
    return Recorded(face_->GetTypeInfo(index, lcid, info));
  }
  HRESULT ZEL_CALL GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    if (!face_) return Recorded(E_POINTER);
    return Recorded(face_->GetIDsOfNames(riid, names, count, lcid, ids));
  }
  HRESULT ZEL_CALL Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr) override {
    if (!face_) return Recorded(E_POINTER);
    return Recorded(face_->Invoke(dispid, riid, lcid, flags, params, result, excep, argErr));
  }

 protected:
  explicit ZelAutoObject(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) { IncObjectCount(); }
  virtual ~ZelAutoObject() {
    if (dispUnknown_) dispUnknown_->Release();
    DecObjectCount();
  }

  // Further interfaces a class answers (after its own and IDispatch), or null.
  virtual IUnknown* QueryMore(REFIID) { return nullptr; }

 private:
  friend struct InnerUnknown<ZelAutoObject>;
  // The object's own interface, and IDispatch once the dispatcher is attached.
  IUnknown* QueryInner(REFIID riid) {
    if (IsEqualIID(riid, kIid) || (IsEqualIID(riid, IID_IDispatch) && face_)) return static_cast<Itf*>(this);
    return QueryMore(riid);
  }

  InnerUnknown<ZelAutoObject> inner_;
  IUnknown* outer_;
  IUnknown* dispUnknown_ = nullptr;
  IDispatch* face_ = nullptr;  // held without a reference
};

// Creates an automation object of class T (constructed with no outer IUnknown and args), initialises it and
// hands out its IDispatch face with one reference.
template <class T, class... Args>
HRESULT CreateAutoObject(IDispatch** out, Args&&... args) {
  *out = nullptr;
  T* obj = new (std::nothrow) T(nullptr, std::forward<Args>(args)...);
  if (!obj) return Recorded(E_OUTOFMEMORY);
  IUnknown* unk = obj->NonDelegating();
  unk->AddRef();
  HRESULT hr = obj->Init();
  if (SUCCEEDED(hr)) hr = Recorded(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out)));
  unk->Release();
  return Recorded(hr);
}

// An object-valued property: creates the child on first use and hands out the same one afterwards.
template <class T>
HRESULT GetChild(IDispatch*& held, IDispatch** out) {
  if (!out) return Recorded(E_INVALIDARG);
  *out = nullptr;
  if (!held) {
    HRESULT hr = CreateAutoObject<T>(&held);
    if (FAILED(hr)) return hr;
  }
  held->AddRef();
  *out = held;
  return S_OK;
}

// A collection: 1-based Item, Count, _NewEnum over its items, and the Remove and RemoveAll rules.
template <class Itf, const IID& kIid>
class ZelCollection : public ZelAutoObject<Itf, kIid> {
 public:
  HRESULT ZEL_CALL get__NewEnum(IUnknown** out) override {
    if (!out) return Recorded(E_INVALIDARG);
    *out = nullptr;
    IEnumVARIANT* e = nullptr;
    HRESULT hr = CreateEnumVariant(this->NonDelegating(), &items_, &e);
    if (FAILED(hr)) return Recorded(hr);
    *out = e;
    return S_OK;
  }
  HRESULT ZEL_CALL get_Item(LONG index, IDispatch** out) override {
    if (!out) return Recorded(E_INVALIDARG);
    *out = nullptr;
    if (index < 1 || index > items_.Size()) return S_OK;
    IUnknown* item = items_.At(index - 1);
    if (!item) return Recorded(E_POINTER);
    item->AddRef();
    *out = static_cast<IDispatch*>(item);
    return S_OK;
  }
  HRESULT ZEL_CALL get_Count(LONG* out) override {
    if (!out) return Recorded(E_INVALIDARG);
    *out = items_.Size();
    return S_OK;
  }

 protected:
  using ZelAutoObject<Itf, kIid>::ZelAutoObject;
  ~ZelCollection() override { RemoveAllItems(); }

  // Appends a new item (the collection keeps that reference) and hands it out with one more.
  HRESULT AppendItem(IDispatch* item, IDispatch** out) {
    items_.Append(item);
    item->AddRef();
    *out = item;
    return S_OK;
  }
  HRESULT RemoveItem(LONG index) {
    if (index < 1 || index > items_.Size()) return S_OK;
    IUnknown* item = items_.At(index - 1);
    if (!item) return Recorded(E_POINTER);
    items_.RemoveAt(index - 1);
    CoDisconnectObject(item, 0);
    item->Release();
    return S_OK;
  }
  HRESULT RemoveAllItems() {
    ItemArray items;
    std::swap(items, items_);
    for (int32_t i = 0; i < items.Size(); ++i) {
      if (IUnknown* item = items.At(i)) item->Release();
    }
    return S_OK;
  }

  ItemArray items_;
};
