/*
 * Serves late-bound callers from one table of named string properties. GetIDsOfNames turns a name
 * into a DISPID, and Invoke uses that DISPID to reach the getter or setter stored at the matching
 * position. A DISPID is the table index plus one, so the order of the table must not change once a
 * caller has looked a name up.
 */
#include "engine/automationobject.h"

#include "engine/comvariant.h"

void AutomationObject::AddStringProperty(const QString& name, Getter get, Setter put) {
  properties_.push_back({name, std::move(get), std::move(put)});
}

HRESULT AutomationObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT AutomationObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT AutomationObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT AutomationObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || !count) return E_INVALIDARG;
  // All ids start as unknown, so a failed lookup leaves no stale value, and neither do argument
  // names after the first.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  const QString wanted = QString::fromUtf16(names[0]);
  for (size_t i = 0; i < properties_.size(); ++i)
    if (properties_[i].name.compare(wanted, Qt::CaseInsensitive) == 0) {
      ids[0] = static_cast<DISPID>(i + 1);
      // A property has no named arguments.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  return DISP_E_UNKNOWNNAME;
}

HRESULT AutomationObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT* argErr) {
  // With two properties, 1 and 2 pass, while 0, 3 and DISPID_UNKNOWN (-1) are refused before an
  // index is formed.
  if (id < 1 || static_cast<size_t>(id) > properties_.size()) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  const Property& p = properties_[static_cast<size_t>(id) - 1];
  if (flags & DISPATCH_PROPERTYPUT) {
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    ComVariant text;
    // The conversion goes into a separate variant, so the caller's argument stays as it was; a
    // long 5 reaches the setter as the text 5.
    if (FAILED(VariantChangeType(text.out(), &params->rgvarg[0], 0, VT_BSTR))) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    p.put(FromBstr(text.get().bstrVal));
    return S_OK;
  }
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (params->cArgs) return DISP_E_BADPARAMCOUNT;
  // Without a place for the result the getter is not run. Detach passes the string to the caller,
  // who must clear it.
  if (result) {
    *result = ComVariant::FromString(p.get()).Detach();
  }
  return S_OK;
}
