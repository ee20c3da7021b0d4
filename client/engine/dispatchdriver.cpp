/*
 * Turns typed calls into IDispatch::Invoke calls on one held pointer, and the outcome into C++
 * values or exceptions. The ownership functions balance the references; InvokeHelper packs the
 * arguments, makes the call and throws on failure; the From functions of engine_types then convert
 * what came back. A driver without a pointer yields an empty variant, which reads as an empty
 * string, 0, false or an empty driver.
 */
#include "engine/dispatchdriver.h"

#include <vector>

#include "engine/engineerrors.h"

// The copy releases its own reference even when other was set not to release, so it can outlive
// its source.
DispatchDriver::DispatchDriver(const DispatchDriver& other)
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(true) {
  if (m_lpDispatch) m_lpDispatch->AddRef();
}

DispatchDriver& DispatchDriver::operator=(const DispatchDriver& other) {
  if (this != &other) {
    // The new reference is taken before the old one goes: if both drivers hold the same object,
    // releasing first could destroy it.
    if (other.m_lpDispatch) other.m_lpDispatch->AddRef();
    ReleaseDispatch();
    m_lpDispatch = other.m_lpDispatch;
    m_bAutoRelease = true;
  }
  return *this;
}

DispatchDriver::DispatchDriver(DispatchDriver&& other) noexcept
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(other.m_bAutoRelease) {
  // With its pointer cleared, the source has nothing left to release, so the reference moves
  // without a change in the count.
  other.m_lpDispatch = nullptr;
}

DispatchDriver& DispatchDriver::operator=(DispatchDriver&& other) noexcept {
  if (this != &other) {
    ReleaseDispatch();
    m_lpDispatch = other.m_lpDispatch;
    m_bAutoRelease = other.m_bAutoRelease;
    other.m_lpDispatch = nullptr;
  }
  return *this;
}

void DispatchDriver::AttachDispatch(IDispatch* dispatch, bool autoRelease) {
  ReleaseDispatch();
  // There is no AddRef here: the caller's reference becomes the driver's, unless autoRelease is
  // false and the caller keeps it.
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

IDispatch* DispatchDriver::DetachDispatch() {
  IDispatch* d = m_lpDispatch;
  m_lpDispatch = nullptr;
  return d;
}

void DispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  m_lpDispatch = nullptr;
}

HRESULT DispatchDriver::CreateDispatch(const QString& progId) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(reinterpret_cast<const OLECHAR*>(progId.utf16()), &clsid);
  if (FAILED(hr)) return hr;
  IUnknown* unknown = nullptr;
  // IUnknown is requested first because OleRun has to put the object into the running state before
  // it is asked for IDispatch.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  hr = OleRun(unknown);
  IDispatch* dispatch = nullptr;
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  // A successful query added its own reference, so the one from creation is dropped on success and
  // failure alike.
  unknown->Release();
  if (FAILED(hr)) return hr;
  // An object held earlier is released only at this point, so a failed creation leaves it
  // attached.
  AttachDispatch(dispatch);
  return S_OK;
}

namespace {

// Exception information whose strings are freed whatever the call returned.
struct ExcepInfo : EXCEPINFO {
  ExcepInfo() : EXCEPINFO{} {}
  ~ExcepInfo() {
    SysFreeString(bstrSource);
    SysFreeString(bstrDescription);
    SysFreeString(bstrHelpFile);
  }
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
};

// The exception information as an exception; the deferred fill-in runs first when the callee left one.
[[noreturn]] void ThrowDispatchException(ExcepInfo& ei) {
  if (ei.pfnDeferredFillIn) ei.pfnDeferredFillIn(&ei);
  // A callee may fill in wCode and leave scode 0; DISP_E_EXCEPTION then stands in, so that the
  // exception does not carry a success code. The strings are copied before ei frees them.
  throw DispatchException(FromBstr(ei.bstrDescription), ei.scode ? ei.scode : DISP_E_EXCEPTION, ei.wCode,
                          FromBstr(ei.bstrSource));
}

}  // namespace

ComVariant DispatchDriver::InvokeHelper(DISPID id, WORD flags, std::initializer_list<ComVariant> args) const {
  ComVariant result;
  if (!m_lpDispatch) return result;
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // DISPPARAMS lists arguments last first, so a call with (a, b) sends {b, a}. The entries are
  // shallow copies: args still owns the values and must outlive the call.
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(it->get());
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                    static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  ExcepInfo ei;
  UINT argErr = 0;
  HRESULT hr = m_lpDispatch->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : result.out(), &ei, &argErr);
  if (hr == DISP_E_EXCEPTION) ThrowDispatchException(ei);
  if (FAILED(hr)) throw OleException(hr);
  return result;
}

namespace engine_types {

namespace {

// The result converted to the wanted type; an empty result reads as the type's empty value.
ComVariant Coerced(ComVariant&& v, VARTYPE vt) {
  // An empty variant is returned unconverted, so the From functions check the type again before
  // they read a value.
  if (v.vt() == vt || v.IsEmpty()) return std::move(v);
  ComVariant c;
  if (HRESULT hr = VariantChangeType(c.out(), &v.get(), 0, vt); FAILED(hr)) throw OleException(hr);
  return c;
}

}  // namespace

QString String::From(ComVariant&& v) {
  ComVariant c = Coerced(std::move(v), VT_BSTR);
  return c.vt() == VT_BSTR ? FromBstr(c.get().bstrVal) : QString();
}

int32_t Long::From(ComVariant&& v) {
  ComVariant c = Coerced(std::move(v), VT_I4);
  return c.vt() == VT_I4 ? c.get().lVal : 0;
}

bool Bool::From(ComVariant&& v) {
  ComVariant c = Coerced(std::move(v), VT_BOOL);
  return c.vt() == VT_BOOL && c.get().boolVal != VARIANT_FALSE;
}

DispatchDriver Object::From(ComVariant&& v) {
  ComVariant c = Coerced(std::move(v), VT_DISPATCH);
  if (c.vt() != VT_DISPATCH || !c.get().pdispVal) return DispatchDriver();
  IDispatch* d = c.get().pdispVal;
  // c drops its reference on return, so the driver needs one of its own.
  d->AddRef();
  return DispatchDriver(d);
}

}  // namespace engine_types
