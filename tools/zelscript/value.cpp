// Values of scripts and the text they print as.
#include "value.h"

#include <cstdio>

#include "cp1252.h"
#include "zeltypelib.h"

namespace zs {

// Builds the variants that scripts work with and turns them into printable text. The factory
// functions tag a fresh, empty Value and fill in its payload, which the Value's destructor later
// clears. Format picks the text by type tag, asks type information for object names, and calls
// itself through FormatArray for array elements. Strings are UTF-8 outside and length-counted
// UTF-16 inside, and a null BSTR reads as empty text.
std::string ToUtf8(BSTR s) { return zel::Utf16ToUtf8(std::u16string_view(s ? s : u"", SysStringLen(s))); }

Value Value::Text(const std::string& utf8) {
  Value r;
  std::u16string w = zel::Utf8ToUtf16(utf8);
  r.v_.vt = VT_BSTR;
  r.v_.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return r;
}

// 2147483647 stays VT_I4, while 2147483648 becomes the double 2147483648.0; beyond 2^53 a double
// can no longer hold every integer exactly.
Value Value::Integer(int64_t n) {
  Value r;
  if (n >= INT32_MIN && n <= INT32_MAX) {
    r.v_.vt = VT_I4;
    r.v_.lVal = static_cast<LONG>(n);
  } else {
    r.v_.vt = VT_R8;
    r.v_.dblVal = static_cast<double>(n);
  }
  return r;
}

Value Value::Real(double d) {
  Value r;
  r.v_.vt = VT_R8;
  r.v_.dblVal = d;
  return r;
}

Value Value::Boolean(bool b) {
  Value r;
  r.v_.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool can't be stored directly.
  r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

Value Value::Nothing() {
  Value r;
  r.v_.vt = VT_DISPATCH;
  r.v_.pdispVal = nullptr;
  return r;
}

Value Value::Missing() {
  Value r;
  r.v_.vt = VT_ERROR;
  r.v_.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

Value Value::Adopt(VARIANT& v) {
  Value r;
  r.v_ = v;
  // The bits were copied without a new reference or string, so v must be emptied or both sides
  // would free the same contents.
  VariantInit(&v);
  return r;
}

// No reference is added for the caller, so the pointer must not be released and depends on the
// variant still holding the object.
IDispatch* Value::Object() const {
  const VARIANT* v = &v_;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_DISPATCH) return v->pdispVal;
  if (v->vt == VT_UNKNOWN && v->punkVal) {
    // Seen through IDispatch; the variant keeps its own reference.
    IDispatch* d = nullptr;
    if (SUCCEEDED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
      d->Release();
      return d;
    }
  }
  return nullptr;
}

// Looks at the tag alone: Nothing() counts as an object value although Object() gives null for it.
bool Value::IsObjectValue() const { return v_.vt == VT_DISPATCH || v_.vt == VT_UNKNOWN; }

namespace {

std::string InterfaceName(IDispatch* d) {
  ITypeInfo* info = nullptr;
  std::string name = "Object";
  if (SUCCEEDED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && info) {
    BSTR n = nullptr;
    if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr)) && SysStringLen(n))
      name = ToUtf8(n);
    SysFreeString(n);
    info->Release();
  }
  return name;
}

std::string FormatArray(SAFEARRAY* a) {
  if (!a) return "[]";
  // These defaults describe an empty range, so if the bounds can't be read the result is "[]".
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(a, &vt);
  std::string out = "[";
  // The 64-bit counter lets the loop end even when hi is the largest LONG.
  for (int64_t i = lo; i <= hi; ++i) {
    LONG index = static_cast<LONG>(i);
    VARIANT e;
    VariantInit(&e);
    // Element types not handled below keep this failure and print as "?".
    HRESULT hr = E_FAIL;
    if (vt == VT_VARIANT) {
      hr = SafeArrayGetElement(a, &index, &e);
    } else if (vt == VT_BSTR || vt == VT_UI1 || vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL) {
      hr = SafeArrayGetElement(a, &index, &e.llVal);
      // Tagged only after success, so VariantClear frees a fetched BSTR but ignores a failed
      // element.
      if (SUCCEEDED(hr)) e.vt = vt;
    }
    if (i != lo) out += ", ";
    out += SUCCEEDED(hr) ? Format(e) : "?";
    VariantClear(&e);
  }
  return out + "]";
}

}  // namespace

std::string Format(const VARIANT& in) {
  const VARIANT* v = &in;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  // Tested before the switch because VT_ARRAY is a flag combined with the element type and would
  // match no case.
  if (v->vt & VT_ARRAY) return FormatArray(v->vt & VT_BYREF ? *v->pparray : v->parray);
  switch (v->vt) {
    case VT_EMPTY: return "";
    case VT_NULL: return "Null";
    case VT_BOOL: return v->boolVal ? "True" : "False";
    case VT_BSTR: return ToUtf8(v->bstrVal);
    case VT_DISPATCH:
      return v->pdispVal ? InterfaceName(v->pdispVal) : "Nothing";
    case VT_UNKNOWN: {
      if (!v->punkVal) return "Nothing";
      IDispatch* d = nullptr;
      if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) || !d) return "Unknown";
      std::string name = InterfaceName(d);
      d->Release();
      return name;
    }
    case VT_ERROR: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v->scode));
      return std::string("Error ") + buf;
    }
    default: {
      zel::Variant text;
      if (SUCCEEDED(VariantChangeType(&text, v, 0, VT_BSTR))) return ToUtf8(text.bstrVal);
      return "?";
    }
  }
}

}  // namespace zs
