// Delivery status: what became of a sent message, recipient by recipient and event by event.
#pragma once
#include <cstdint>

#include "data/zeladdress.h"
#include "data/zelmessage.h"
#include "data/zelrecord.h"

class cZelApduBuilder;
class cZelFieldReader;

// One step in a message's way to one recipient. It owns Reply, so copying clones it and assignment
// is disabled.
class cZelStatusEvent : public cZelObject {
 public:
  cZelStatusEvent(int32_t type = -1, uint32_t time = 0) : Type(type), Time(time) {}
  cZelStatusEvent(const cZelStatusEvent& other);
  cZelStatusEvent& operator=(const cZelStatusEvent&) = delete;
  ~cZelStatusEvent() override { delete Reply; }
  cZelStatusEvent* Clone() const override;

  int32_t Type;  // 0 submitted, 1 delivered, 2 read, 3 replied; -1 unset
  uint32_t Time;
  cZelMessageEx* Reply = nullptr;
};

// One addressee with its history. It owns Address, which is cloned on copy; assignment is disabled
// so that two recipients never delete the same address.
class cZelStatusRecipient : public cZelObject {
 public:
  cZelStatusRecipient() = default;
  cZelStatusRecipient(const cZelStatusRecipient& other);
  cZelStatusRecipient& operator=(const cZelStatusRecipient&) = delete;
  ~cZelStatusRecipient() override { delete Address; }
  cZelStatusRecipient* Clone() const override;

  cZelAddress* Address = nullptr;
  cZelObjArray Events{1, 10};
};

// Holds both the query and its answer: EncodeStatus sends MsgNumber, Recipient and Bits2, and
// DecodeStatusResult fills Recipients.
class cZelStatusRecord : public cZelRecord {
 public:
  cZelStatusRecord() : cZelRecord(ZEL_REC_STATUS) {}
  cZelStatusRecord(const cZelStatusRecord& other);
  cZelStatusRecord& operator=(const cZelStatusRecord& other) {
    Assign(other);
    return *this;
  }
  ~cZelStatusRecord() override { delete[] Recipient; }
  cZelStatusRecord* Clone() const override;
  virtual void Assign(const cZelStatusRecord& other);

  ZelStatus SetRecipient(const char* pin);
  // Run before an answer is decoded, so a reused record does not mix two answers.
  void ClearRecipients() { Recipients.RemoveAll(); }
  ZelStatus AddRecipient(const cZelAddress& address);
  ZelStatus AddEvent(int16_t recipient, int32_t type, uint32_t time);
  ZelStatus AddEventWithReply(int16_t recipient, int32_t type, uint32_t time, const cZelMessageEx& reply);

  // The record keeps ownership of the address returned here and of the reply from GetEventReply.
  cZelAddress* GetRecipientAddress(int16_t r) const;
  int16_t GetEventCount(int16_t r) const;
  uint32_t GetEventTime(int16_t r, int16_t e) const;
  int32_t GetEventType(int16_t r, int16_t e) const;
  cZelMessageEx* GetEventReply(int16_t r, int16_t e) const;
  int16_t GetRecipientCount() const { return Recipients.GetCount(); }

  // EncodeStatus refuses 0, so this must be set before the query.
  int32_t MsgNumber = 0;
  // Owned; null leaves the field out of the query.
  char* Recipient = nullptr;
  // All ones mean not set, and the field is then not sent.
  uint32_t Bits2 = 0xFFFFFFFFu;
  // Must hold only cZelStatusRecipient objects, since the lookups cast without a check.
  cZelObjArray Recipients{1, 10};

 private:
  cZelStatusRecipient* RecipientAt(int16_t r) const;
  cZelStatusEvent* EventAt(int16_t r, int16_t e) const;
};

ZelStatus EncodeStatus(cZelApduBuilder& builder, cZelStatusRecord& record);
ZelStatus DecodeStatusResult(cZelFieldReader& in, cZelStatusRecord& record);
