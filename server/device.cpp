#include "device.h"

#include "bstrprop.h"
#include "pmuops.h"
#include "statusmap.h"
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

CDeviceObj::~CDeviceObj() { FreeConnection(&session_, &transport_); }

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

HRESULT CDeviceObj::put_Type(zelDeviceType value) {
  // The telephony line layer comes with the TAPI device; until then this is a computer without TAPI.
  if (type_ != zelDeviceTapi && value == zelDeviceTapi) return ErrorToHresult(ZEL_TAPI_INIT);
  type_ = value;
  return S_OK;
}

HRESULT CDeviceObj::get_AutoSpeed(VARIANT_BOOL* value) { return GetValueProperty(autoSpeed_, value); }

HRESULT CDeviceObj::put_AutoSpeed(VARIANT_BOOL value) {
  autoSpeed_ = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDeviceObj::RequireTapi() const {
  if (type_ != zelDeviceTapi) return Refuse(E_INVALIDARG, u"Must be a TAPI device!");
  return Refuse(E_NOTIMPL, u"Communication device not available.");
}

HRESULT CDeviceObj::get_LineCount(LONG* value) {
  if (!value) return Refuse(E_INVALIDARG, u"Invalid pointer!");
  return RequireTapi();
}

HRESULT CDeviceObj::get_LineDesc(LONG, BSTR* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = nullptr;
  return RequireTapi();
}

HRESULT CDeviceObj::get_LineID(LONG, LONG* value) {
  if (!value) return Recorded(E_INVALIDARG);
  return RequireTapi();
}

HRESULT CDeviceObj::get_FindLine(LONG, LONG* value) {
  if (!value) return Recorded(E_INVALIDARG);
  return RequireTapi();
}

HRESULT CDeviceObj::get_Configuration(VARIANT* value) {
  if (!value) return Recorded(E_INVALIDARG);
  return RequireTapi();
}

HRESULT CDeviceObj::put_Configuration(VARIANT) { return RequireTapi(); }

HRESULT CDeviceObj::EditConfiguration(INT window) {
  if (window != 0 && !IsWindow(static_cast<HWND>(window))) return Refuse(E_INVALIDARG, u"Invalid argument");
  return RequireTapi();
}

HRESULT CDeviceObj::get_IsConnected(VARIANT_BOOL* value) {
  return GetValueProperty(connected_ ? VARIANT_TRUE : VARIANT_FALSE, value);
}

HRESULT CDeviceObj::Connect(VARIANT_BOOL* status) {
  if (!status) return Recorded(E_INVALIDARG);
  *status = VARIANT_FALSE;
  Ref<_IDevice> current;
  HRESULT hr = GetDevice(current.out());
  if (FAILED(hr)) return hr;
  if (connected_) return S_OK;
  ConnectionUse use;
  if (FAILED(hr = use.Begin(static_cast<_IConnection*>(this)))) return hr;
  switch (type_) {
    case zelDeviceModem:
    case zelDeviceDirect:
    case zelDeviceSocket:
    case zelDeviceTapi: hr = OpenConnection(&session_, &transport_); break;
    case zelDevicePmu: hr = OpenPager(); break;
    default: hr = Refuse(E_INVALIDARG, u"Unknown device type!"); break;
  }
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
    case zelDevicePmu: hr = ClosePager(); break;
    default: hr = Refuse(E_INVALIDARG, u"Unknown device type!"); break;
  }
  connected_ = false;
  return Recorded(hr);
}

HRESULT CDeviceObj::GetConnection(cZelSession** session, cZelDevice** transport) {
  if (!session || !transport) return Recorded(E_INVALIDARG);
  *session = nullptr;
  *transport = nullptr;
  if (!session_ || !transport_) return Recorded(E_UNEXPECTED);
  *session = session_;
  *transport = transport_;
  return S_OK;
}
