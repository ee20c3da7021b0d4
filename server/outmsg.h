// COutMessageObj: a page to be sent: text, recipients, reply addresses and options, and after sending its
// confirmation number, time and delivery events.
#pragma once
#include "autoobj.h"

// Each getter and setter pair works on one field below; Events has no setter. Send and GetStatus
// share RunOperation.
class COutMessageObj final : public ZelAutoObject<_IOutMessage, IID__IOutMessage> {
 public:
  // Called with outer alone it makes a message without text; COutBoxObj::Add passes a text.
  explicit COutMessageObj(IUnknown* outer, zel::Bstr text = {});

  HRESULT ZEL_CALL get_Addresses(IDispatch** value) override;
  HRESULT ZEL_CALL put_Addresses(IDispatch* value) override;
  HRESULT ZEL_CALL get_MsgNumber(INT* value) override;
  HRESULT ZEL_CALL put_MsgNumber(INT value) override;
  HRESULT ZEL_CALL get_Text(BSTR* value) override;
  HRESULT ZEL_CALL put_Text(BSTR value) override;
  HRESULT ZEL_CALL get_Type(zelMsgType* value) override;
  HRESULT ZEL_CALL put_Type(zelMsgType value) override;
  HRESULT ZEL_CALL get_Events(IDispatch** value) override;
  HRESULT ZEL_CALL get_id(VARIANT* value) override;
  HRESULT ZEL_CALL put_id(VARIANT value) override;
  HRESULT ZEL_CALL get_Replies(IDispatch** value) override;
  // Null is accepted and removes the reply addresses.
  HRESULT ZEL_CALL put_Replies(IDispatch* value) override;
  HRESULT ZEL_CALL get_Time(VARIANT* value) override;
  HRESULT ZEL_CALL put_Time(VARIANT value) override;
  HRESULT ZEL_CALL get_Options(zelMsgFlags* value) override;
  HRESULT ZEL_CALL put_Options(zelMsgFlags value) override;
  HRESULT ZEL_CALL get_MsgID(BSTR* value) override;
  HRESULT ZEL_CALL put_MsgID(BSTR value) override;
  HRESULT ZEL_CALL get_Responses(VARIANT* value) override;
  HRESULT ZEL_CALL put_Responses(VARIANT value) override;
  HRESULT ZEL_CALL get_DeliverAfter(VARIANT* value) override;
  HRESULT ZEL_CALL put_DeliverAfter(VARIANT value) override;
  HRESULT ZEL_CALL get_SuppressClaimCheck(INT* value) override;
  HRESULT ZEL_CALL put_SuppressClaimCheck(INT value) override;
  HRESULT ZEL_CALL get_MessageType(INT* value) override;
  HRESULT ZEL_CALL put_MessageType(INT value) override;
  HRESULT ZEL_CALL Send(VARIANT_BOOL* status) override;
  HRESULT ZEL_CALL GetStatus(VARIANT_BOOL* status) override;

 private:
  // Private, so outside code can't delete the message or put it on the stack.
  ~COutMessageObj() override;
  // Runs operation on this message's own interface; status tells whether it succeeded.
  HRESULT RunOperation(HRESULT (*operation)(_IOutMessage*), VARIANT_BOOL* status);

  // This and time_ keep the type the client put, with no check in their setters.
  zel::Variant id_;
  zel::Variant time_;
  INT msgNumber_ = 0;
  zel::Bstr text_;
  zel::Bstr msgId_;
  LONG type_ = zelMsgText;
  // These three are null or own one reference each; put_Addresses and put_Replies replace the
  // first two, and the destructor releases all three.
  IDispatch* addresses_ = nullptr;
  IDispatch* replies_ = nullptr;
  IDispatch* events_ = nullptr;
  // Priority and sensitivity flags share one value, joined by OR.
  LONG options_ = zelPriorityNormal | zelSensitivityNormal;
  // Empty or an array of strings, the two forms put_Responses lets in.
  zel::Variant responses_;
  // Unlike time_, kept as a DATE, so the getter and setter go through the date helpers.
  DATE deliverAfter_ = 0.0;
  INT suppressClaimCheck_ = 1;
  INT messageType_ = 1;
};
