/*
 * Enumerates an ItemArray as dispatch variants, reading the live array at each call, so changes
 * made during an enumeration show up in it. The enumerator holds a reference on the owner but only
 * a plain pointer to the array, which must therefore live as long as the owner does. Next and Skip
 * either cover the full count or leave the position alone.
 */
#include "zelenum.h"

#include <algorithm>
#include <new>

#include "counted.h"
#include "errorstore.h"
#include "objcount.h"

namespace {

class ZelEnumVariant final : public CountedObject<ZelEnumVariant, IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  ZelEnumVariant(IUnknown* owner, const ItemArray* items, ULONG position)
      : items_(items), owner_(owner), position_(position) {
    owner_->AddRef();
    IncObjectCount();
  }
  ~ZelEnumVariant() {
    // The object count drops last, so this enumerator still counts as live while the owner's
    // release runs.
    owner_->Release();
    DecObjectCount();
  }

  HRESULT ZEL_CALL Next(ULONG celt, VARIANT* vars, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    ULONG remaining = Remaining();
    // Only as many out variants are touched as items remain, so a huge count cannot run past the caller's.
    if (vars) std::for_each(vars, vars + std::min(celt, remaining), [](VARIANT& v) { VariantInit(&v); });
    // A request is met in full or not at all: with 3 items, position 1 and celt 3, two variants
    // are initialised, nothing is fetched and the position stays 1.
    if (celt > remaining || (celt > 0 && !vars)) {
      RecordError(E_FAIL);
      return S_FALSE;
    }
    for (ULONG i = 0; i < celt; ++i) {
      IUnknown* item = items_->At(static_cast<int32_t>(position_ + i));
      if (!item) {
        RecordError(E_FAIL);
        // Clearing the variants already filled releases the references taken for them.
        for (ULONG j = 0; j < i; ++j) VariantClear(&vars[j]);
        return S_FALSE;
      }
      item->AddRef();
      vars[i].vt = VT_DISPATCH;
      // The cast does no interface query, so every stored pointer must really be an IDispatch.
      vars[i].pdispVal = static_cast<IDispatch*>(item);
    }
    position_ += celt;
    if (fetched) *fetched = celt;
    return S_OK;
  }

  HRESULT ZEL_CALL Skip(ULONG celt) override {
    if (celt > Remaining()) {
      RecordError(E_FAIL);
      return S_FALSE;
    }
    position_ += celt;
    return S_OK;
  }

  HRESULT ZEL_CALL Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT ZEL_CALL Clone(IEnumVARIANT** out) override {
    // The copy starts at the current position, shares the same live array and takes its own
    // reference on the owner.
    if (!out) return Recorded(E_INVALIDARG);
    *out = new (std::nothrow) ZelEnumVariant(owner_, items_, position_);
    if (!*out) return Recorded(E_OUTOFMEMORY);
    (*out)->AddRef();
    return S_OK;
  }

 private:
  // Items after the position in the live array (0 once the array has shrunk below the position).
  ULONG Remaining() const {
    auto size = static_cast<ULONG>(std::max(items_->Size(), 0));
    return position_ < size ? size - position_ : 0;
  }

  const ItemArray* items_;
  IUnknown* owner_;
  ULONG position_;
};

}  // namespace

HRESULT CreateEnumVariant(IUnknown* owner, const ItemArray* items, IEnumVARIANT** out) {
  if (out) *out = nullptr;
  if (!owner || !items || !out) return Recorded(E_INVALIDARG);
  auto* e = new (std::nothrow) ZelEnumVariant(owner, items, 0);
  if (!e) return Recorded(E_OUTOFMEMORY);
  *out = e;
  // The count starts at 0, so this is the caller's one reference.
  e->AddRef();
  return S_OK;
}
