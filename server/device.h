// CDeviceObj: how the engine reaches the paging service (device type and its settings) and the open
// connection, which the operations take through _IConnection.
#pragma once
#include "autoobj.h"
#include "connection.h"

// Only a pointer to it is held here, so the full definition is not needed.
class cZelTapi;

// Both bases derive from IUnknown, so one object shows two faces that must share a single
// reference count.
class CDeviceObj final : public ZelAutoObject<_IDevice, IID__IDevice>, public _IConnection {
 public:
  explicit CDeviceObj(IUnknown* outer);

  // These three overrides serve both bases. They send calls made through either face to
  // ZelAutoObject, so a reference taken as _IConnection also keeps the device alive.
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    return ZelAutoObject::QueryInterface(riid, ppv);
  }
  ULONG ZEL_CALL AddRef() override { return ZelAutoObject::AddRef(); }
  ULONG ZEL_CALL Release() override { return ZelAutoObject::Release(); }

  HRESULT ZEL_CALL get_BaudRate(LONG* value) override;
  HRESULT ZEL_CALL put_BaudRate(LONG value) override;
  HRESULT ZEL_CALL get_PortNumber(INT* value) override;
  HRESULT ZEL_CALL put_PortNumber(INT value) override;
  HRESULT ZEL_CALL get_PhoneNumber(BSTR* value) override;
  HRESULT ZEL_CALL put_PhoneNumber(BSTR value) override;
  HRESULT ZEL_CALL get_InitString(BSTR* value) override;
  HRESULT ZEL_CALL put_InitString(BSTR value) override;
  HRESULT ZEL_CALL get_Type(zelDeviceType* value) override;
  HRESULT ZEL_CALL put_Type(zelDeviceType value) override;
  HRESULT ZEL_CALL get_AutoSpeed(VARIANT_BOOL* value) override;
  HRESULT ZEL_CALL put_AutoSpeed(VARIANT_BOOL value) override;
  HRESULT ZEL_CALL get_IP_Host(BSTR* value) override;
  HRESULT ZEL_CALL put_IP_Host(BSTR value) override;
  HRESULT ZEL_CALL get_LineCount(LONG* value) override;
  HRESULT ZEL_CALL get_LineDesc(LONG line, BSTR* value) override;
  HRESULT ZEL_CALL get_LineID(LONG line, LONG* value) override;
  HRESULT ZEL_CALL get_FindLine(LONG id, LONG* value) override;
  HRESULT ZEL_CALL get_Configuration(VARIANT* value) override;
  HRESULT ZEL_CALL put_Configuration(VARIANT value) override;
  HRESULT ZEL_CALL get_IsConnected(VARIANT_BOOL* value) override;
  HRESULT ZEL_CALL Connect(VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL DisConnect() override;
  HRESULT ZEL_CALL EditConfiguration(INT window) override;

  // _IConnection
  HRESULT ZEL_CALL GetConnection(cZelSession** session, cZelDevice** transport) override;

 private:
  // Private, so outside code can neither delete a device nor put one on the stack.
  ~CDeviceObj() override;
  IUnknown* QueryMore(REFIID riid) override;
  // S_OK for a TAPI device, else the refusal recorded.
  HRESULT RequireTapi() const;

  // Held as a LONG and cast to zelDeviceType when read.
  LONG type_ = zelDeviceModem;
  zel::Bstr initString_;
  zel::Bstr phoneNumber_;
  zel::Bstr ipHost_;
  // Also selects the TAPI line whose configuration is read, set or edited.
  INT portNumber_ = 1;
  LONG baudRate_ = 9600;
  VARIANT_BOOL autoSpeed_ = VARIANT_FALSE;
  // Owned with transport_. OpenConnection fills both, and they outlive DisConnect.
  cZelSession* session_ = nullptr;
  cZelDevice* transport_ = nullptr;
  // True only between a successful Connect and the next DisConnect. The pair may exist while this
  // is false.
  bool connected_ = false;
  cZelTapi* lines_ = nullptr;  // present exactly while the type is TAPI
};
