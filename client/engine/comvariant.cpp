/*
 * Manages the lifetime of a VARIANT's contents: a copy duplicates them, a move takes them and
 * leaves the source empty, and the factories fill a fresh variant whose destructor later frees
 * them. Lists of strings and raw bytes travel as one-dimensional safe arrays, which ToBytes checks
 * for shape and size before reading.
 */
#include "engine/comvariant.h"

#include <cstring>

#include "engine/engineerrors.h"

ComVariant::ComVariant(const ComVariant& o) {
  // VariantCopy clears its destination first, so v_ must already be a valid empty variant.
  VariantInit(&v_);
  VariantCopy(&v_, &o.v_);
}

ComVariant& ComVariant::operator=(const ComVariant& o) {
  if (this != &o) VariantCopy(&v_, &o.v_);
  return *this;
}

ComVariant& ComVariant::operator=(ComVariant&& o) noexcept {
  if (this != &o) {
    // The old value is cleared before it is overwritten, or its string or reference would leak.
    // Emptying the source afterwards keeps the value from being freed twice.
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
  // Balanced by the Release that VariantClear makes when the variant is cleared.
  if (p) p->AddRef();
  return v;
}

ComVariant ComVariant::FromStrings(const QStringList& items) {
  ComVariant v;
  if (items.isEmpty()) return v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  if (!array) throw OleException(E_OUTOFMEMORY);
  // From here v owns the array, so an exception in the loop below frees it with the strings stored
  // so far.
  v.v_.vt = VT_ARRAY | VT_BSTR;
  v.v_.parray = array;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    ComVariant item = FromString(items[i]);
    // The array stores its own copy of the string, so item still frees the one it made.
    if (HRESULT hr = SafeArrayPutElement(array, &i, item.v_.bstrVal); FAILED(hr)) throw OleException(hr);
  }
  return v;
}

ComVariant ComVariant::FromBytes(const QByteArray& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return {};
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) == S_OK) {
    std::memcpy(data, bytes.constData(), static_cast<size_t>(bytes.size()));
    SafeArrayUnaccessData(array);
  }
  ComVariant v;
  v.v_.vt = VT_ARRAY | VT_UI1;
  v.v_.parray = array;
  return v;
}

std::optional<QByteArray> ComVariant::ToBytes(qsizetype maxSize) const {
  SAFEARRAY* array = v_.vt == (VT_ARRAY | VT_UI1) ? v_.parray : nullptr;
  if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return std::nullopt;
  LONG lower = 0, upper = -1;
  if (SafeArrayGetLBound(array, 1, &lower) != S_OK || SafeArrayGetUBound(array, 1, &upper) != S_OK)
    return std::nullopt;
  // Bounds are inclusive and need not start at 0: 1 to 4 gives 4 bytes, and 0 to -1 gives none.
  // Counting in 64 bits keeps extreme bounds from overflowing.
  const int64_t count = int64_t{upper} - lower + 1;
  if (count < 0 || count > maxSize) return std::nullopt;
  QByteArray bytes(static_cast<qsizetype>(count), '\0');
  void* data = nullptr;
  // An array without elements skips the access and yields an empty QByteArray, which callers can
  // tell apart from nullopt.
  if (count && SafeArrayAccessData(array, &data) != S_OK) return std::nullopt;
  if (count) {
    std::memcpy(bytes.data(), data, static_cast<size_t>(count));
    SafeArrayUnaccessData(array);
  }
  return bytes;
}
