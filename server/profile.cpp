/*
 * Keeps profile entries as a collection and moves them to and from the service. Retrieve empties
 * the collection and hands the object's own _IProfile to RetrieveProfile, which fills it again
 * through Add; Update hands the same interface to UpdateProfile, which picks out the dirty
 * entries. The security code accessors work on the collection alone, so a code set here reaches
 * the service at the next Update.
 */
#include "profile.h"

#include "comref.h"
#include "profentr.h"
#include "retprof.h"
#include "ops/zelprofile.h"

namespace {

constexpr INT kSecurityGroup = 1;

}  // namespace

HRESULT CProfileObj::Add(INT group, INT paramId, VARIANT value, IDispatch** entry) {
  if (!entry) return Recorded(E_INVALIDARG);
  *entry = nullptr;
  Ref<IDispatch> item;
  HRESULT hr = CreateAutoObject<CProfEntryObj>(item.out());
  if (FAILED(hr)) return hr;
  // The face handed out by a new entry is its own dual interface.
  auto* made = static_cast<CProfEntryObj*>(static_cast<_IProfEntry*>(item.get()));
  // Assign rather than put_Value: the entry starts out not dirty, so what a retrieve brought in is
  // not sent back.
  if (FAILED(hr = made->Assign(group, paramId, value))) return hr;
  item->AddRef();
  return AppendItem(item.get(), entry);
}

HRESULT CProfileObj::Retrieve(VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  // Without this the answers would be appended to the old entries. A retrieve that fails later
  // does not bring the old ones back.
  RemoveAllItems();
  Ref<_IProfile> self;
  HRESULT hr = QueryRef(NonDelegating(), IID__IProfile, self);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Recorded(RetrieveProfile(self.get())))) return hr;
  *status = VARIANT_TRUE;
  return S_OK;
}

HRESULT CProfileObj::Update(VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  Ref<_IProfile> self;
  HRESULT hr = QueryRef(NonDelegating(), IID__IProfile, self);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Recorded(UpdateProfile(self.get())))) return hr;
  *status = VARIANT_TRUE;
  return S_OK;
}

// No match is S_OK with a null entry, so callers have to test the pointer.
HRESULT CProfileObj::FindEntry(INT group, INT paramId, _IProfEntry** entry) {
  *entry = nullptr;
  for (int32_t i = 0; i < items_.Size(); ++i) {
    IUnknown* item = items_.At(i);
    if (!item) return Recorded(E_POINTER);
    Ref<_IProfEntry> candidate;
    HRESULT hr = QueryRef(item, IID__IProfEntry, candidate);
    if (FAILED(hr)) return hr;
    INT g = 0, p = 0;
    if (FAILED(hr = Recorded(candidate->get_Group(&g)))) return hr;
    if (FAILED(hr = Recorded(candidate->get_ParamID(&p)))) return hr;
    if (g == group && p == paramId) {
      *entry = candidate.get();
      (*entry)->AddRef();
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT CProfileObj::get_SecurityCode(BSTR* code) {
  if (!code) return Recorded(E_INVALIDARG);
  *code = nullptr;
  Ref<_IProfEntry> entry;
  FindEntry(kSecurityGroup, kZelParamSecurityCode, entry.out());
  if (!entry) return S_OK;
  zel::Variant value;
  HRESULT hr = Recorded(entry->get_Value(&value));
  if (FAILED(hr)) return hr;
  // A retrieve can also store an integer or a boolean under this parameter; such a value is
  // refused, not turned into text.
  if (value.vt != VT_BSTR) return Recorded(E_UNEXPECTED);
  *code = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
  return *code ? S_OK : Recorded(E_OUTOFMEMORY);
}

HRESULT CProfileObj::put_SecurityCode(BSTR code) {
  zel::Variant value;
  value.vt = VT_BSTR;
  value.bstrVal = code ? SysAllocStringLen(code, SysStringLen(code)) : nullptr;
  if (!value.bstrVal) return Recorded(E_OUTOFMEMORY);
  Ref<_IProfEntry> entry;
  FindEntry(kSecurityGroup, kZelParamSecurityCode, entry.out());
  if (!entry) {
    zel::Variant empty;
    empty.vt = VT_BSTR;
    empty.bstrVal = SysAllocString(u"");
    if (!empty.bstrVal) return Recorded(E_OUTOFMEMORY);
    Ref<IDispatch> added;
    // Add alone would leave the entry not dirty and an update would skip it. The code is therefore
    // set by put_Value below, which raises the flag.
    HRESULT hr = Add(kSecurityGroup, kZelParamSecurityCode, empty, added.out());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = QueryRef(added.get(), IID__IProfEntry, entry))) return hr;
  }
  return Recorded(entry->put_Value(value));
}
