/*
 * Keeps the settings for reaching the service, the TAPI line list and the session and transport
 * pair that the operations borrow. Connect has OpenConnection build the pair; DisConnect signs off
 * but leaves it allocated, to be freed by the next OpenConnection or by the destructor. The line
 * and configuration members work on the list in lines_ and refuse a device of another type through
 * RequireTapi.
 */
#include "device.h"

#include <cstring>
#include <memory>
#include <new>

#include "bstrprop.h"
#include "statusmap.h"
#include "tapilines.h"
#include "zelhooks.h"

namespace {

// Installation settings: the service's dial-in number and host.
constexpr const OLECHAR* kDefaultInitString = u"AT&FEQV1X4&C1S7=45";
constexpr const OLECHAR* kDefaultPhoneNumber = u"18005550100";
constexpr const OLECHAR* kDefaultIpHost = u"127.0.0.1";

}  // namespace

CDeviceObj::CDeviceObj(IUnknown* outer)
    : ZelAutoObject(outer),
      initString_(kDefaultInitString),
      phoneNumber_(kDefaultPhoneNumber),
      ipHost_(kDefaultIpHost) {}

// Either call may meet null fields: lines_ is null for a type other than TAPI, and the pair is
// null when Connect never ran.
CDeviceObj::~CDeviceObj() {
  FreeTapiLines(&lines_);
  FreeConnection(&session_, &transport_);
}

// Returns the _IConnection face without adding a reference, and null for any other IID.
IUnknown* CDeviceObj::QueryMore(REFIID riid) {
  if (IsEqualIID(riid, IID__IConnection)) return static_cast<_IConnection*>(this);
  return nullptr;
}

HRESULT CDeviceObj::get_BaudRate(LONG* value) { return GetValueProperty(baudRate_, value); }

HRESULT CDeviceObj::put_BaudRate(LONG value) {
  baudRate_ = value;
  return S_OK;
}

HRESULT CDeviceObj::get_PortNumber(INT* value) { return GetValueProperty(portNumber_, value); }

HRESULT CDeviceObj::put_PortNumber(INT value) {
  portNumber_ = value;
  return S_OK;
}

HRESULT CDeviceObj::get_PhoneNumber(BSTR* value) { return GetBstrProperty(phoneNumber_, value); }
HRESULT CDeviceObj::put_PhoneNumber(BSTR value) { return PutBstrProperty(phoneNumber_, value); }
HRESULT CDeviceObj::get_InitString(BSTR* value) { return GetBstrProperty(initString_, value); }
HRESULT CDeviceObj::put_InitString(BSTR value) { return PutBstrProperty(initString_, value); }
HRESULT CDeviceObj::get_IP_Host(BSTR* value) { return GetBstrProperty(ipHost_, value); }
HRESULT CDeviceObj::put_IP_Host(BSTR value) { return PutBstrProperty(ipHost_, value); }

HRESULT CDeviceObj::get_Type(zelDeviceType* value) {
  return GetValueProperty(static_cast<zelDeviceType>(type_), value);
}

// Keeps lines_ in step with the type. The list is built before type_ changes, so a failure leaves
// the old type in force; setting TAPI again keeps the present list. Unknown values are stored here
// and refused by Connect.
HRESULT CDeviceObj::put_Type(zelDeviceType value) {
  if (type_ != zelDeviceTapi && value == zelDeviceTapi) {
    HRESULT hr = CreateTapiLines(&lines_);
    if (FAILED(hr)) return hr;
  }
  if (type_ == zelDeviceTapi && value != zelDeviceTapi) FreeTapiLines(&lines_);
  type_ = value;
  return S_OK;
}

HRESULT CDeviceObj::get_AutoSpeed(VARIANT_BOOL* value) { return GetValueProperty(autoSpeed_, value); }

HRESULT CDeviceObj::put_AutoSpeed(VARIANT_BOOL value) {
  // Any non-zero value is stored as VARIANT_TRUE, so a 1 passed in reads back as -1.
  autoSpeed_ = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDeviceObj::RequireTapi() const {
  return type_ == zelDeviceTapi ? S_OK : Refuse(E_INVALIDARG, u"Must be a TAPI device!");
}

HRESULT CDeviceObj::get_LineCount(LONG* value) {
  if (!value) return Refuse(E_INVALIDARG, u"Invalid pointer!");
  HRESULT hr = RequireTapi();
  return FAILED(hr) ? hr : GetLineCount(lines_, value);
}

HRESULT CDeviceObj::get_LineDesc(LONG line, BSTR* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = nullptr;
  // The out value is already null here, so a refused caller is not left with a stray pointer.
  HRESULT hr = RequireTapi();
  return FAILED(hr) ? hr : GetLineDesc(lines_, line, value);
}

HRESULT CDeviceObj::get_LineID(LONG line, LONG* value) {
  if (!value) return Recorded(E_INVALIDARG);
  HRESULT hr = RequireTapi();
  return FAILED(hr) ? hr : GetLineId(lines_, line, value);
}

HRESULT CDeviceObj::get_FindLine(LONG id, LONG* value) {
  if (!value) return Recorded(E_INVALIDARG);
  HRESULT hr = RequireTapi();
  return FAILED(hr) ? hr : FindTapiLine(lines_, id, value);
}

// Hands out a new byte array holding a copy of the line's configuration; the caller frees it with
// VariantClear.
HRESULT CDeviceObj::get_Configuration(VARIANT* value) {
  if (!value) return Recorded(E_INVALIDARG);
  HRESULT hr = RequireTapi();
  if (FAILED(hr)) return hr;
  uint8_t* raw = nullptr;
  uint32_t size = 0;
  if (FAILED(hr = GetLineConfig(lines_, portNumber_, &raw, &size))) return hr;
  // Takes ownership of the block from GetLineConfig, so the early return below frees it too.
  std::unique_ptr<uint8_t[]> bytes(raw);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (!array) return Recorded(E_OUTOFMEMORY);
  for (LONG i = 0; i < static_cast<LONG>(size); ++i) SafeArrayPutElement(array, &i, &bytes[i]);
  VariantInit(value);
  value->vt = VT_ARRAY | VT_UI1;
  value->parray = array;
  return S_OK;
}

HRESULT CDeviceObj::put_Configuration(VARIANT value) {
  HRESULT hr = RequireTapi();
  if (FAILED(hr)) return hr;
  // Accepts nothing but a one-dimensional array of bytes, since the copy below uses a single index
  // and one byte per element.
  if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || SafeArrayGetDim(value.parray) != 1)
    return Recorded(E_INVALIDARG);
  // These starting values describe an empty range, which stands if the bounds cannot be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  // Bounds 1 to 4 give a count of 4, and element 1 lands in bytes[0]; an empty array gives 0.
  const LONG count = upper >= lower ? upper - lower + 1 : 0;
  // An empty array still gets a one-byte buffer. The nothrow form turns a failed allocation into
  // E_OUTOFMEMORY instead of an exception.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
  if (!bytes) return Recorded(E_OUTOFMEMORY);
  for (LONG i = lower; i <= upper; ++i) SafeArrayGetElement(value.parray, &i, &bytes[i - lower]);
  return SetLineConfig(lines_, portNumber_, bytes.get(), count);
}

HRESULT CDeviceObj::EditConfiguration(INT window) {
  // Zero is let through as no window; any other value must be a live window handle.
  if (window != 0 && !IsWindow(static_cast<HWND>(window))) return Refuse(E_INVALIDARG, u"Invalid argument");
  HRESULT hr = RequireTapi();
  return FAILED(hr) ? hr : EditLineConfig(lines_, portNumber_, static_cast<uint32_t>(window));
}

HRESULT CDeviceObj::get_IsConnected(VARIANT_BOOL* value) {
  return GetValueProperty(connected_ ? VARIANT_TRUE : VARIANT_FALSE, value);
}

HRESULT CDeviceObj::Connect(VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  Ref<_IDevice> current;
  // Connect needs a current root that can supply a device; the device fetched is not used further.
  HRESULT hr = GetDevice(current.out());
  if (FAILED(hr)) return hr;
  if (connected_) return S_OK;
  ConnectionUse use;
  // Connect and DisConnect must mark the same address. The class has two interface bases at
  // different addresses, so the cast settles which one is used.
  if (FAILED(hr = use.Begin(static_cast<_IConnection*>(this)))) return hr;
  // The four network types share one call; OpenConnection is not passed the type.
  switch (type_) {
    case zelDeviceModem:
    case zelDeviceDirect:
    case zelDeviceSocket:
    case zelDeviceTapi: hr = OpenConnection(&session_, &transport_); break;
    case zelDevicePmu: hr = Refuse(E_NOTIMPL, u"Communication device not available."); break;
    default: hr = Refuse(E_INVALIDARG, u"Unknown device type!"); break;
  }
  // Recording again is harmless because the store keeps the first code. connected_ stays false,
  // and a pair left by the failure is freed by the next OpenConnection.
  if (FAILED(hr)) return Recorded(hr);
  connected_ = true;
  *status = VARIANT_TRUE;
  return S_OK;
}

HRESULT CDeviceObj::DisConnect() {
  if (!connected_) return S_OK;
  ConnectionUse use;
  HRESULT hr = use.Begin(static_cast<_IConnection*>(this));
  if (FAILED(hr)) return hr;
  switch (type_) {
    case zelDeviceModem:
    case zelDeviceDirect:
    case zelDeviceSocket:
    case zelDeviceTapi: hr = CloseConnection(session_); break;
    case zelDevicePmu: hr = Refuse(E_NOTIMPL, u"Communication device not available."); break;
    default: hr = Refuse(E_INVALIDARG, u"Unknown device type!"); break;
  }
  // Cleared even when signing off failed, so a later Connect opens a new connection instead of
  // returning early.
  connected_ = false;
  return Recorded(hr);
}

// Lends the pair without giving up ownership. It tests the pointers and not connected_, so it
// still answers after DisConnect; on failure both outputs are null.
HRESULT CDeviceObj::GetConnection(cZelSession** session, cZelDevice** transport) {
  if (!session || !transport) return Recorded(E_INVALIDARG);
  *session = nullptr;
  *transport = nullptr;
  if (!session_ || !transport_) return Recorded(E_UNEXPECTED);
  *session = session_;
  *transport = transport_;
  return S_OK;
}
