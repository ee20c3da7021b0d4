// CTolvarObj: the engine's root object, the only creatable class; holds the subscriber's settings, the
// children and the progress callbacks. The most recently created root serves every engine operation.
#pragma once
#include "autoobj.h"

class CTolvarObj final : public ZelAutoObject<_ITolvar, IID__ITolvar>, public _IInfo, public _IProgressRelay {
 public:
  explicit CTolvarObj(IUnknown* outer);

  // Dispatcher, then the default time zone.
  HRESULT Init();

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    return ZelAutoObject::QueryInterface(riid, ppv);
  }
  ULONG ZEL_CALL AddRef() override { return ZelAutoObject::AddRef(); }
  ULONG ZEL_CALL Release() override { return ZelAutoObject::Release(); }

  HRESULT ZEL_CALL get_Device(IDispatch** value) override;
  HRESULT ZEL_CALL get_Pin(BSTR* value) override;
  HRESULT ZEL_CALL put_Pin(BSTR value) override;
  HRESULT ZEL_CALL get_SecurityCode(BSTR* value) override;
  HRESULT ZEL_CALL put_SecurityCode(BSTR value) override;
  HRESULT ZEL_CALL get_OutBox(IDispatch** value) override;
  HRESULT ZEL_CALL get_InBox(IDispatch** value) override;
  HRESULT ZEL_CALL get_Interrupt(VARIANT_BOOL* value) override;
  HRESULT ZEL_CALL put_Interrupt(VARIANT_BOOL value) override;
  HRESULT ZEL_CALL get_TimeZone(BSTR* value) override;
  HRESULT ZEL_CALL put_TimeZone(BSTR value) override;
  HRESULT ZEL_CALL get_SenderID(BSTR* value) override;
  HRESULT ZEL_CALL put_SenderID(BSTR value) override;
  HRESULT ZEL_CALL get_Subscriber(IDispatch** value) override;
  HRESULT ZEL_CALL get_Profile(IDispatch** value) override;
  HRESULT ZEL_CALL AddCallBack(IUnknown* callback) override;
  HRESULT ZEL_CALL RemoveCallBack(IUnknown* callback) override;
  HRESULT ZEL_CALL get_MEDLevel(INT* value) override;
  HRESULT ZEL_CALL put_MEDLevel(INT value) override;

  // _IInfo
  void ZEL_CALL ClearError() override;
  BSTR ZEL_CALL GetError() override;

  // _IProgressRelay
  void ZEL_CALL BroadcastProgress(BSTR text) override;

 private:
  ~CTolvarObj() override;
  IUnknown* QueryMore(REFIID riid) override;
  // The Subscriber child's _IAddress, with one reference.
  HRESULT SubscriberAddress(_IAddress** out);

  zel::Bstr securityCode_;
  zel::Bstr timeZone_;
  zel::Bstr senderId_;
  ItemArray callbacks_;
  IDispatch* subscriber_ = nullptr;
  IDispatch* device_ = nullptr;
  IDispatch* outBox_ = nullptr;
  IDispatch* inBox_ = nullptr;
  IDispatch* profile_ = nullptr;
  INT medLevel_ = 3;
};

// The current root's interface iid, with one reference; E_FAIL when there is no current root.
HRESULT GetTolvarInterface(REFIID iid, void** out);

// The process-wide Interrupt flag, shared by all roots.
bool InterruptRequested();
