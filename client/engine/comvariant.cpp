#include "engine/comvariant.h"

#include "engine/engineerrors.h"

ComVariant::ComVariant(const ComVariant& o) {
  VariantInit(&v_);
  VariantCopy(&v_, &o.v_);
}

ComVariant& ComVariant::operator=(const ComVariant& o) {
  if (this != &o) VariantCopy(&v_, &o.v_);
  return *this;
}

ComVariant& ComVariant::operator=(ComVariant&& o) noexcept {
  if (this != &o) {
    VariantClear(&v_);
    v_ = o.v_;
    VariantInit(&o.v_);
  }
  return *this;
}

ComVariant ComVariant::FromString(const QString& s) {
  ComVariant v;
  v.v_.vt = VT_BSTR;
  v.v_.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), static_cast<UINT>(s.size()));
  return v;
}

ComVariant ComVariant::FromLong(int32_t n) {
  ComVariant v;
  v.v_.vt = VT_I4;
  v.v_.lVal = n;
  return v;
}

ComVariant ComVariant::FromBool(bool b) {
  ComVariant v;
  v.v_.vt = VT_BOOL;
  v.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

ComVariant ComVariant::FromUnknown(IUnknown* p) {
  ComVariant v;
  v.v_.vt = VT_UNKNOWN;
  v.v_.punkVal = p;
  if (p) p->AddRef();
  return v;
}

ComVariant ComVariant::FromStrings(const QStringList& items) {
  ComVariant v;
  if (items.isEmpty()) return v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  if (!array) throw OleException(E_OUTOFMEMORY);
  v.v_.vt = VT_ARRAY | VT_BSTR;
  v.v_.parray = array;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    ComVariant item = FromString(items[i]);
    if (HRESULT hr = SafeArrayPutElement(array, &i, item.v_.bstrVal); FAILED(hr)) throw OleException(hr);
  }
  return v;
}
