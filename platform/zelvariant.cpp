// VARIANT lifetime, deep copies and the coercions between the automation types.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cp1252.h"
#include "zelcom.h"
#include "zeldate.h"

// Clears, copies and converts tagged values, where the tag alone decides which union member is
// live and whether the variant owns it. Copies and conversions first reduce a by-reference source
// to a plain view that borrows its contents, then build a result with references of its own.
// Conversions go through a 64-bit integer, a double or UTF-8 text before the target type is
// stored. A variant must be initialised before it is cleared or used as a destination, because
// clearing acts on whatever tag it finds.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant does not own what it points at, so only its own fields are reset and
  // the pointee stays alive.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // Leaves the variant untouched, so the caller still holds the array that could not be
        // destroyed.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
  return S_OK;
}

namespace {

// A plain copy of src into dest (which holds nothing), taking its own references.
HRESULT CopyInto(VARIANT* dest, const VARIANT* src) {
  *dest = *src;
  // The pointer itself is the value here, so both variants now refer to the same storage.
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt & VT_ARRAY) {
    // Drops the pointer copied from src first, so a failed array copy cannot leave dest sharing
    // the source's array.
    dest->parray = nullptr;
    if (!src->parray) return S_OK;
    HRESULT hr = SafeArrayCopy(src->parray, &dest->parray);
    if (FAILED(hr)) dest->vt = VT_EMPTY;
    return hr;
  }
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // Copying by stored length keeps embedded zero characters. A null string skips this and
        // stays null.
        dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!dest->bstrVal) {
          dest->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (src->punkVal) src->punkVal->AddRef();
      break;
    default: break;
  }
  return S_OK;
}

// The variant a VT_BYREF one points at, as a by-value variant that borrows its references.
HRESULT Deref(const VARIANT* src, VARIANT& out) {
  VariantInit(&out);
  if (!(src->vt & VT_BYREF)) {
    out = *src;
    return S_OK;
  }
  if (!src->byref) return E_INVALIDARG;
  VARTYPE base = src->vt & ~VT_BYREF;
  // Only one level of indirection is followed: a referenced variant that is itself by reference is
  // refused, so a successful result never carries VT_BYREF.
  if (base == VT_VARIANT) {
    out = *src->pvarVal;
    return (out.vt & VT_BYREF) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  out.vt = base;
  if (base & VT_ARRAY) {
    out.parray = *src->pparray;
    return S_OK;
  }
  switch (base) {
    case VT_I2: out.iVal = *src->piVal; break;
    case VT_I4: out.lVal = *src->plVal; break;
    case VT_INT: out.intVal = *src->pintVal; break;
    case VT_UI1: out.bVal = *src->pbVal; break;
    case VT_BOOL: out.boolVal = *src->pboolVal; break;
    case VT_ERROR: out.scode = *src->pscode; break;
    case VT_R8: out.dblVal = *src->pdblVal; break;
    case VT_DATE: out.date = *src->pdate; break;
    case VT_BSTR: out.bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: out.pdispVal = *src->ppdispVal; break;
    case VT_UNKNOWN: out.punkVal = *src->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// VT_BOOL counts as an integer source, but RangeOf leaves it out because ToBool produces that
// type.
bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// 64 bits hold every listed type, including the full VT_UI4 range, so range checks can happen
// before narrowing. VT_I1 shares the byte field and is reinterpreted as signed: a stored 255 reads
// as -1. A true VT_BOOL also yields -1, not 1.
int64_t IntegerOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return static_cast<int8_t>(v.bVal);
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_UINT: return v.uintVal;
    case VT_BOOL: return v.boolVal;
    default: return 0;
  }
}

bool RangeOf(VARTYPE vt, int64_t& lo, int64_t& hi) {
  switch (vt) {
    case VT_I1: lo = INT8_MIN; hi = INT8_MAX; return true;
    case VT_I2: lo = INT16_MIN; hi = INT16_MAX; return true;
    case VT_I4: case VT_INT: lo = INT32_MIN; hi = INT32_MAX; return true;
    case VT_UI1: lo = 0; hi = UINT8_MAX; return true;
    case VT_UI2: lo = 0; hi = UINT16_MAX; return true;
    case VT_UI4: case VT_UINT: lo = 0; hi = UINT32_MAX; return true;
    default: return false;
  }
}

// Narrows without checking; ToInteger must have compared n with RangeOf's limits first.
void StoreInteger(VARIANT& v, VARTYPE vt, int64_t n) {
  v.vt = vt;
  switch (vt) {
    case VT_I1: v.bVal = static_cast<BYTE>(static_cast<int8_t>(n)); break;
    case VT_I2: v.iVal = static_cast<SHORT>(n); break;
    case VT_I4: v.lVal = static_cast<LONG>(n); break;
    case VT_INT: v.intVal = static_cast<INT>(n); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(n); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(n); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(n); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(n); break;
    default: break;
  }
}

// A null BSTR is treated as an empty string.
std::string Narrow(BSTR s) { return zel::Utf16ToUtf8(std::u16string_view(s ? s : u"", SysStringLen(s))); }

// Strips spaces and tabs only, so a trailing line break survives and makes ParseNumber reject the
// text.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The casts to unsigned char matter because tolower is undefined for negative char values.
bool IEquals(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Text as a number: decimal integers exactly, anything else as a double.
HRESULT ParseNumber(BSTR s, bool& isInt, int64_t& n, double& d) {
  std::string t = Trim(Narrow(s));
  // Blank text is not zero, unlike VT_EMPTY, which the converters take as zero.
  if (t.empty()) return DISP_E_TYPEMISMATCH;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars accepts a leading minus but not a plus.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, n);
  // The whole text must be consumed. "12.5" stops at the point and "1e3" at the e, so both go on
  // to the double parse, giving 12.5 and 1000.
  if (r.ec == std::errc() && r.ptr == e) {
    isInt = true;
    return S_OK;
  }
  if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  auto rd = std::from_chars(b, e, d);
  // from_chars also reads "inf" and "nan"; the finite test turns them away.
  if (rd.ec == std::errc() && rd.ptr == e && std::isfinite(d)) {
    isInt = false;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// The result of RangeOf can be ignored because VariantChangeType passes only the eight integer
// types it knows.
HRESULT ToInteger(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  int64_t lo = 0, hi = 0;
  RangeOf(vt, lo, hi);
  int64_t n = 0;
  double d = 0;
  bool isInt = true;
  if (src.vt == VT_EMPTY) {
    n = 0;
  } else if (IsIntegerType(src.vt)) {
    n = IntegerOf(src);
  } else if (src.vt == VT_R8 || src.vt == VT_DATE || src.vt == VT_R4) {
    d = src.vt == VT_R4 ? src.fltVal : src.dblVal;
    isInt = false;
  } else if (src.vt == VT_BSTR) {
    HRESULT hr = ParseNumber(src.bstrVal, isInt, n, d);
    if (FAILED(hr)) return hr;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (!isInt) {
    // Must come before the range test: a NaN fails both comparisons there and would reach the
    // integer cast.
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    double r = std::nearbyint(d);  // ties to even
    // Checked after rounding, so for VT_UI1 254.5 becomes 254 and fits, while 255.5 becomes 256
    // and overflows.
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    n = static_cast<int64_t>(r);
  }
  // Catches integer and text sources as well, such as 300 for VT_UI1.
  if (n < lo || n > hi) return DISP_E_OVERFLOW;
  StoreInteger(out, vt, n);
  return S_OK;
}

// Tests for nonzero without rounding, so 0.5 is true here although ToInteger turns it into 0.
HRESULT ToBool(const VARIANT& src, VARIANT& out) {
  bool value = false;
  if (src.vt == VT_EMPTY) {
    value = false;
  } else if (IsIntegerType(src.vt)) {
    value = IntegerOf(src) != 0;
  } else if (src.vt == VT_R8 || src.vt == VT_DATE) {
    value = src.dblVal != 0.0;
  } else if (src.vt == VT_R4) {
    value = src.fltVal != 0.0f;
  } else if (src.vt == VT_BSTR) {
    std::string t = Trim(Narrow(src.bstrVal));
    // The words are tried before the number parse, which would reject them.
    if (IEquals(t, "true")) {
      value = true;
    } else if (IEquals(t, "false")) {
      value = false;
    } else {
      bool isInt;
      int64_t n;
      double d;
      HRESULT hr = ParseNumber(src.bstrVal, isInt, n, d);
      if (FAILED(hr)) return hr;
      value = isInt ? n != 0 : d != 0.0;
    }
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  out.vt = VT_BOOL;
  out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ToDouble(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  double d = 0;
  if (src.vt == VT_EMPTY) {
    d = 0;
  } else if (IsIntegerType(src.vt)) {
    d = static_cast<double>(IntegerOf(src));
  } else if (src.vt == VT_R8 || src.vt == VT_DATE) {
    d = src.dblVal;
  } else if (src.vt == VT_R4) {
    d = src.fltVal;
  } else if (src.vt == VT_BSTR) {
    // Only a VT_DATE target tries date text first; text that ParseDate refuses may still be a
    // plain number.
    if (vt == VT_DATE && zel::ParseDate(Trim(Narrow(src.bstrVal)), d)) {
      // a date text
    } else {
      bool isInt;
      int64_t n;
      HRESULT hr = ParseNumber(src.bstrVal, isInt, n, d);
      if (FAILED(hr)) return hr;
      if (isInt) d = static_cast<double>(n);
    }
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  out.vt = vt;
  if (vt == VT_R4) {
    // Converting a double beyond float's range is undefined, so it is stopped first; an infinity
    // is caught here too.
    if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
    out.fltVal = static_cast<float>(d);
  } else {
    out.dblVal = d;
  }
  return S_OK;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 0.1 gives "0.1"; 64 bytes are ample for that.
std::string DoubleText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

HRESULT ToBstr(const VARIANT& src, VARIANT& out) {
  std::string text;
  if (src.vt == VT_EMPTY) {
    text.clear();
  } else if (src.vt == VT_BSTR) {
    return CopyInto(&out, &src);
  } else if (IsIntegerType(src.vt)) {
    text = std::to_string(IntegerOf(src));
  } else if (src.vt == VT_R8) {
    text = DoubleText(src.dblVal);
  } else if (src.vt == VT_R4) {
    text = DoubleText(src.fltVal);
  } else if (src.vt == VT_DATE) {
    text = zel::FormatDate(src.date);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  std::u16string wide = zel::Utf8ToUtf16(text);
  out.vt = VT_BSTR;
  // Empty text still allocates an empty string, so a null result can only mean the allocation
  // failed.
  out.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToInterface(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  out.vt = vt;
  out.punkVal = nullptr;
  if (!src.punkVal) return S_OK;
  void* p = nullptr;
  // The object is asked rather than the tag just changed, since a VT_UNKNOWN object need not
  // support IDispatch. QueryInterface hands back a counted reference, which out then owns without
  // a further AddRef.
  if (FAILED(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)) || !p) {
    out.vt = VT_EMPTY;
    return DISP_E_TYPEMISMATCH;
  }
  out.punkVal = static_cast<IUnknown*>(p);
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Clearing dest would otherwise destroy the source before it is copied.
  if (dest == src) return S_OK;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // The old value is already gone by now, so a failed copy leaves dest as VT_EMPTY.
  return CopyInto(dest, src);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT plain;
  HRESULT hr = Deref(src, plain);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  hr = CopyInto(&copy, &plain);
  if (FAILED(hr)) return hr;
  // Cleared only after the copy exists, because src may refer to dest itself or to something dest
  // owns. A failure before this point leaves dest unchanged.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT /*flags*/, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT in;
  // The view borrows from src, so it is never cleared here; doing so would release what src still
  // owns.
  HRESULT hr = Deref(src, in);
  if (FAILED(hr)) return hr;
  VARIANT out;
  VariantInit(&out);
  // Tested first so that VT_NULL, VT_ERROR and arrays can still be copied to their own type,
  // though they convert to nothing else.
  if (in.vt == vt) {
    hr = CopyInto(&out, &in);
  } else if (in.vt == VT_NULL || in.vt == VT_ERROR || (in.vt & VT_ARRAY) || (vt & (VT_ARRAY | VT_BYREF))) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    switch (vt) {
      case VT_EMPTY: hr = S_OK; break;
      case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
        hr = ToInteger(in, vt, out);
        break;
      case VT_BOOL: hr = ToBool(in, out); break;
      case VT_R4: case VT_R8: case VT_DATE: hr = ToDouble(in, vt, out); break;
      case VT_BSTR: hr = ToBstr(in, out); break;
      case VT_DISPATCH: case VT_UNKNOWN: hr = ToInterface(in, vt, out); break;
      default: hr = DISP_E_TYPEMISMATCH; break;
    }
  }
  // A failed conversion leaves nothing in out to free, and dest keeps its old value.
  if (FAILED(hr)) return hr;
  // Waiting until now lets dest and src be the same variant, as when a string is converted to a
  // number in place.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}
