// A page: its addresses, options, identifiers and parts (cZelMessage), and its body list (cZelMessageEx).
#pragma once
#include <cstdint>

#include "data/zeladdress.h"
#include "data/zelbody.h"
#include "data/zelobject.h"
#include "data/zelstatus.h"

// Longest extra text kept.
constexpr int32_t kZelExtraTextMax = 32;

class cZelMessage : public cZelObject {
 public:
  cZelMessage();
  cZelMessage(const cZelMessage& other);
  cZelMessage& operator=(const cZelMessage&) = delete;
  ~cZelMessage() override;
  cZelMessage* Clone() const override;

  ZelStatus SetMsgId(const char* id);
  ZelStatus SetSenderId(const char* id);
  ZelStatus SetReplyMsgId(const char* id);
  ZelStatus SetFrom(const cZelAddress& address);
  ZelStatus SetAddress16(const cZelAddress& address);
  // -2 unless the body's kind is text (0x12).
  ZelStatus SetPart14Text(const cZelBody& body);
  ZelStatus SetPart13Text(const cZelBody& body);
  // -2 unless the body's kind is 0x11 or 0x1A.
  ZelStatus SetPart14Other(const cZelBody& body);
  ZelStatus SetPart13Other(const cZelBody& body);
  // A negative value stores 0.
  void SetExtraNumber(int16_t n) { ExtraNumber = n < 0 ? 0 : n; }
  // NULL clears; longer texts keep their first 32 characters.
  ZelStatus SetExtraText(const char* text);

  uint32_t Kind = 0;
  cZelObjArray Recipients{1, 10};
  cZelObjArray AddressList10{1, 10};
  cZelObjArray AddressList11{1, 10};
  cZelObjArray AddressList20{1, 10};
  cZelObjArray ReplyAddresses{1, 10};
  cZelObjArray AddressList15{1, 10};
  cZelObjArray AddressList16{1, 10};
  uint32_t OptionBits = 0;
  uint32_t Value18 = 0;
  uint32_t Value12 = 0;
  uint32_t DeliverAfter = 0;
  uint32_t Time = 0;
  uint32_t Value6 = 0;
  uint32_t Value20 = 0;
  cZelBody* Part14Text = nullptr;
  cZelBody* Part14Other = nullptr;
  cZelBody* Part13Text = nullptr;
  cZelBody* Part13Other = nullptr;
  char* MsgId = nullptr;
  char* SenderId = nullptr;
  char* ReplyMsgId = nullptr;
  cZelAddress* From = nullptr;
  cZelAddress* Address16 = nullptr;
  uint32_t State = 0;
  uint32_t Priority = 1;
  uint32_t Value3 = 0;
  uint32_t Sensitivity = 1;
  uint8_t Flag17 = 0;
  uint32_t MsgNumber = 0;
  uint8_t SuppressClaimCheck = 0;
  uint8_t Flag26 = 0;
  int16_t ExtraNumber = 0;
  char* ExtraText = nullptr;
};

class cZelMessageEx : public cZelMessage {
 public:
  cZelMessageEx() = default;
  cZelMessageEx(const cZelMessageEx& other) : cZelMessage(other), Bodies(other.Bodies) {}
  cZelMessageEx* Clone() const override;

  // The first body is the message text; a body with Role 1 carries the custom responses.
  cZelObjArray Bodies{1, 10};
};
