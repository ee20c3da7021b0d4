// Retrieve and wait: mailbox queries and the messages they bring back.
#pragma once
#include <cstdint>

#include "data/zelmessage.h"
#include "data/zelrecord.h"

class cZelApduBuilder;
class cZelFieldReader;

// An answer entry: a decoded message, or a name sent with the query.
class cZelMessageHolder : public cZelObject {
 public:
  cZelMessageHolder() = default;
  cZelMessageHolder(const cZelMessageHolder& other);
  cZelMessageHolder& operator=(const cZelMessageHolder&) = delete;
  ~cZelMessageHolder() override;
  cZelMessageHolder* Clone() const override;

  char* Name = nullptr;
  cZelMessageEx* Message = nullptr;
};

class cZelRetrieveRecord : public cZelRecord {
 public:
  cZelRetrieveRecord();
  cZelRetrieveRecord(const cZelRetrieveRecord& other);
  cZelRetrieveRecord& operator=(const cZelRetrieveRecord& other) {
    Assign(other);
    return *this;
  }
  ~cZelRetrieveRecord() override;
  cZelRetrieveRecord* Clone() const override;
  virtual void Assign(const cZelRetrieveRecord& other);

  // 0 selects no kind, 0xFFFFFFFF every kind; another kind adds bit (kind - 1).
  void AddBodyKind(uint32_t kind);
  cZelMessageEx* GetMessage(int16_t index) const;
  const char* GetItemName(int16_t index) const;
  ZelStatus SetAnswer(int16_t index, const cZelMessageEx& message);
  int16_t GetCount() const { return Answers.GetCount(); }

  uint32_t Selector = 8;
  uint32_t Since = 0;
  uint32_t Until = 0;
  uint32_t StateMask = 0;
  char* String4 = nullptr;
  uint32_t BodyKinds = 0xFFFFFFFFu;
  uint32_t Bits8 = 0xFFFFFFFFu;
  uint32_t Value7 = 0;
  cZelObjArray Answers{1, 10};

 private:
  void CopyQuery(const cZelRetrieveRecord& other);
};

class cZelWaitRecord : public cZelRecord {
 public:
  // NULL creates and owns a new query; a given one is used, not owned.
  explicit cZelWaitRecord(cZelRetrieveRecord* inner = nullptr);
  cZelWaitRecord(const cZelWaitRecord& other);
  cZelWaitRecord& operator=(const cZelWaitRecord& other) {
    Assign(other);
    return *this;
  }
  ~cZelWaitRecord() override;
  cZelWaitRecord* Clone() const override;
  virtual void Assign(const cZelWaitRecord& other);

  // Clamped to 0..170; -2 when it had to clamp.
  ZelStatus SetWaitTime(int16_t seconds);

  cZelRetrieveRecord* Inner = nullptr;
  int16_t WaitSeconds = 60;
  bool OwnsInner = false;
};

ZelStatus EncodeRetrieve(cZelApduBuilder& builder, cZelRetrieveRecord& record);
ZelStatus EncodeWait(cZelApduBuilder& builder, cZelWaitRecord& record);
ZelStatus DecodeRetrieveResult(cZelFieldReader& in, cZelRetrieveRecord& record);
// One retrieved message; caller owns it; NULL with ZelLastError.
cZelMessageEx* DecodeMessage(cZelFieldReader& in);
