// CInMessageObj: one message received from the subscriber's mailbox, with its state, responses and the
// per-message delete and reply.
#pragma once
#include "autoobj.h"

// Lets the operations fill in the sender exactly as the service gave it, without the PIN check of a put.
inline constexpr IID IID__IReceivedFrom =
    ZTL_GUID(0x6A1C52E4, 0x3B07, 0x4D2E, 0x9C, 0x51, 0x7E, 0x20, 0xD4, 0x88, 0x13, 0xA2);
// Not part of _IInMessage: callers get it by asking a message for IID__IReceivedFrom, which
// QueryMore answers.
struct _IReceivedFrom : IUnknown {
  virtual HRESULT ZEL_CALL SetReceivedFrom(zelAddrType type, BSTR number) = 0;
};

// Both bases derive from IUnknown, so the object has two interface pointers but one reference
// count, kept by ZelAutoObject.
class CInMessageObj final : public ZelAutoObject<_IInMessage, IID__IInMessage>, public _IReceivedFrom {
 public:
  explicit CInMessageObj(IUnknown* outer) : ZelAutoObject(outer) {}

  // These three override the IUnknown methods of both bases at once; without them the
  // _IReceivedFrom ones would stay pure virtual and the class could not be created.
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    return ZelAutoObject::QueryInterface(riid, ppv);
  }
  ULONG ZEL_CALL AddRef() override { return ZelAutoObject::AddRef(); }
  ULONG ZEL_CALL Release() override { return ZelAutoObject::Release(); }

  HRESULT ZEL_CALL get_Text(BSTR* value) override;
  HRESULT ZEL_CALL put_Text(BSTR value) override;
  HRESULT ZEL_CALL get_Type(zelMsgType* value) override;
  HRESULT ZEL_CALL put_Type(zelMsgType value) override;
  HRESULT ZEL_CALL get_Time(VARIANT* value) override;
  HRESULT ZEL_CALL put_Time(VARIANT value) override;
  HRESULT ZEL_CALL get_From(IDispatch** value) override;
  HRESULT ZEL_CALL get_SenderID(BSTR* value) override;
  HRESULT ZEL_CALL put_SenderID(BSTR value) override;
  HRESULT ZEL_CALL get_id(VARIANT* value) override;
  HRESULT ZEL_CALL put_id(VARIANT value) override;
  HRESULT ZEL_CALL get_MsgID(BSTR* value) override;
  HRESULT ZEL_CALL put_MsgID(BSTR value) override;
  HRESULT ZEL_CALL get_State(zelMsgState* value) override;
  HRESULT ZEL_CALL put_State(zelMsgState value) override;
  HRESULT ZEL_CALL get_MsgNumber(INT* value) override;
  HRESULT ZEL_CALL put_MsgNumber(INT value) override;
  HRESULT ZEL_CALL get_Options(zelMsgFlags* value) override;
  HRESULT ZEL_CALL put_Options(zelMsgFlags value) override;
  HRESULT ZEL_CALL get_Responses(VARIANT* value) override;
  HRESULT ZEL_CALL put_Responses(VARIANT value) override;
  HRESULT ZEL_CALL get_StateChanged(VARIANT_BOOL* value) override;
  HRESULT ZEL_CALL DeleteMsg(VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL SendReply(INT index, VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL SetStateNoUpdate(zelMsgState state) override;

  // _IReceivedFrom
  HRESULT ZEL_CALL SetReceivedFrom(zelAddrType type, BSTR number) override;

 private:
  ~CInMessageObj() override;
  // Adds _IReceivedFrom to the interfaces the base answers; null for other ids.
  IUnknown* QueryMore(REFIID riid) override;

  // Holds a value of whatever type was put, since put_id copies without a type check.
  zel::Variant id_;
  // Enum values such as this one are stored as LONG and cast back in the getters.
  LONG options_ = zelFlagsNone;
  INT msgNumber_ = 0;
  zel::Bstr text_;
  LONG type_ = zelMsgUnknown;
  LONG state_ = zelStateNone;
  DATE time_ = 0.0;
  zel::Bstr senderId_;
  zel::Bstr msgId_;
  // Owns one reference when not null; SetReceivedFrom replaces it and the destructor releases it.
  IDispatch* from_ = nullptr;
  zel::Variant responses_;
  // Set by put_State when the value differs; SetStateNoUpdate leaves it as it is.
  bool stateChanged_ = false;
};
