// One-dimensional SAFEARRAYs with any lower bound; BSTR, interface and VARIANT elements are owned.
#include <cstdlib>
#include <cstring>

#include "zelcom.h"

namespace {

// The largest element count accepted, 268,435,456; SafeArrayCreateVector refuses a bigger one
// before it allocates anything.
constexpr ULONG kMaxElements = 1u << 28;

// Zero doubles as "type not supported", which makes SafeArrayCreateVector return null. A type
// added here that owns memory or a reference also needs its case in ReleaseElement and
// CopyElement, whose defaults treat an element as plain bytes.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: return 4;
    case VT_R8: case VT_DATE: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
  }
}

// The element at index, or null when out of bounds.
char* Element(SAFEARRAY* a, LONG* indices) {
  if (!a || !indices || a->cDims != 1) return nullptr;
  // Computed in 64 bits, since index 2147483647 with lower bound -5 gives 2147483652, more than a
  // LONG holds. With lower bound -2 and 4 elements, index 1 gives offset 3, the last one, and
  // index 2 is out of bounds.
  int64_t offset = static_cast<int64_t>(indices[0]) - a->rgsabound[0].lLbound;
  if (offset < 0 || offset >= static_cast<int64_t>(a->rgsabound[0].cElements)) return nullptr;
  return static_cast<char*>(a->pvData) + offset * a->cbElements;
}

// A freed string or interface pointer stays in the slot, so the caller must overwrite the slot or
// free its memory next.
void ReleaseElement(VARTYPE vt, void* slot) {
  switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(slot)); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (auto* p = *static_cast<IUnknown**>(slot)) p->Release();
      break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(slot)); break;
    default: break;
  }
}

// Copies value into the empty slot, taking its own reference.
HRESULT CopyElement(VARTYPE vt, ULONG size, void* slot, const void* value) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(value);
      // Copying by length keeps NULs inside the string. A null BSTR stays null, so only a null
      // copy of a non-null string means that memory ran out.
      BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      if (s && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(slot) = copy;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      auto* p = *static_cast<IUnknown* const*>(value);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(slot) = p;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so the slot needs a valid empty VARIANT; stray
      // bytes in it would be released as if they were a value.
      VariantInit(static_cast<VARIANT*>(slot));
      return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(value));
    default:
      std::memcpy(slot, value, size);
      return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds) {
  if (cDims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  ULONG size = ElementSize(vt);
  if (!size || elements > kMaxElements) return nullptr;
  // The last index must fit a LONG: lower bound 2147483647 with one element passes, with two it
  // would end at 2147483648 and is refused. SafeArrayGetUBound relies on this when it narrows its
  // sum.
  if (static_cast<int64_t>(lowerBound) + elements - 1 > INT32_MAX && elements > 0) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  // Zeroed slots are valid empty elements (null BSTR, null interface, VT_EMPTY), so an array can
  // be destroyed before it is filled. An empty array still gets room for one element, because
  // calloc of nothing may return null and look like a failure.
  a->pvData = std::calloc(elements ? elements : 1, size);
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  a->cDims = 1;
  a->fFeatures = FeaturesOf(vt);
  a->cbElements = size;
  a->vt = vt;
  a->rgsabound[0].cElements = elements;
  a->rgsabound[0].lLbound = lowerBound;
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  // A locked array is left whole, so the caller still owns it and can destroy it after the last
  // unlock.
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  char* p = static_cast<char*>(a->pvData);
  for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) ReleaseElement(a->vt, p + i * a->cbElements);
  std::free(a->pvData);
  std::free(a);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  // For the pointer types value is the element itself, so null is a legal element there; for other
  // types it is an address that gets read.
  if (!a || (!value && a->vt != VT_BSTR && a->vt != VT_DISPATCH && a->vt != VT_UNKNOWN)) return E_INVALIDARG;
  char* slot = Element(a, indices);
  if (!slot) return DISP_E_BADINDEX;
  // Copy first, so that putting an element onto itself keeps its value.
  // A BSTR or interface is passed itself, every other type by its address.
  const bool pointerType = a->vt == VT_BSTR || a->vt == VT_DISPATCH || a->vt == VT_UNKNOWN;
  // Sized and aligned for a VARIANT, the largest element, so that each supported type fits.
  alignas(VARIANT) char fresh[sizeof(VARIANT)];
  HRESULT hr = CopyElement(a->vt, a->cbElements, fresh, pointerType ? static_cast<const void*>(&value) : value);
  // The old element has not been touched yet, so a failed copy leaves the array as it was.
  if (FAILED(hr)) return hr;
  ReleaseElement(a->vt, slot);
  // The bytes carry the ownership from fresh to the slot; fresh must not be released afterwards.
  std::memcpy(slot, fresh, a->cbElements);
  return S_OK;
}

// The caller receives a copy of its own to release. What value held before is overwritten without
// being released.
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!a || !value) return E_INVALIDARG;
  char* slot = Element(a, indices);
  if (!slot) return DISP_E_BADINDEX;
  return CopyElement(a->vt, a->cbElements, value, slot);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = a->rgsabound[0].lLbound;
  return S_OK;
}

// An empty array answers one less than its lower bound: -1 for lower bound 0.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(static_cast<int64_t>(a->rgsabound[0].lLbound) + a->rgsabound[0].cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!a || !copy) return E_INVALIDARG;
  *copy = nullptr;
  SAFEARRAY* c = SafeArrayCreateVector(a->vt, a->rgsabound[0].lLbound, a->rgsabound[0].cElements);
  if (!c) return E_OUTOFMEMORY;
  const char* from = static_cast<const char*>(a->pvData);
  char* to = static_cast<char*>(c->pvData);
  for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) {
    HRESULT hr = CopyElement(a->vt, a->cbElements, to + i * a->cbElements, from + i * a->cbElements);
    if (FAILED(hr)) {
      // Slots not reached yet are still zero, so destroying the partial copy releases just what
      // was copied.
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  // Refused at zero, as a wrapped count would keep SafeArrayDestroy from ever freeing the array.
  if (!a->cLocks) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Counts as a lock: SafeArrayDestroy refuses the array, and so keeps the pointer valid, until
// SafeArrayUnaccessData is called.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }
