// State update: changes the state of one mailbox message (Deleted deletes it).
#pragma once
#include <cstdint>

#include "data/zelbody.h"
#include "data/zelrecord.h"

class cZelApduBuilder;

// Wire states of a mailbox message.
enum ZelWireState : uint32_t {
  // The numbers are spelled out because they are not consecutive: 2 has no name here, so an added
  // entry must not shift the others.
  ZEL_WIRE_NEW = 1,
  ZEL_WIRE_FILED = 3,
  ZEL_WIRE_HELD = 4,
  ZEL_WIRE_DEFERRED = 5,
  ZEL_WIRE_DELETED = 6,
};

class cZelSetStateRecord : public cZelRecord {
 public:
  // Passes the record type to the base; the member initializers leave the pointers null and the
  // numbers 0, so a new record holds no id and no bodies.
  cZelSetStateRecord() : cZelRecord(ZEL_REC_SETSTATE) {}
  cZelSetStateRecord(const cZelSetStateRecord& other);
  // Copying goes through the virtual Assign, so an override in a derived class also takes effect
  // when assigning through this type.
  cZelSetStateRecord& operator=(const cZelSetStateRecord& other) {
    Assign(other);
    return *this;
  }
  ~cZelSetStateRecord() override;
  cZelSetStateRecord* Clone() const override;
  virtual void Assign(const cZelSetStateRecord& other);

  ZelStatus SetMsgId(const char* id);
  uint8_t TestMask5(uint32_t k) const;

  char* MsgId = nullptr;
  uint32_t MsgNumber = 0;
  uint32_t NewState = 0;
  cZelBody* Body2First = nullptr;
  cZelBody* Body2Second = nullptr;
  uint32_t Value3 = 0;
  cZelBody* Body4First = nullptr;
  cZelBody* Body4Second = nullptr;
  uint32_t Mask5 = 0;
  bool Mask5Set = false;

 private:
  void CopyFields(const cZelSetStateRecord& other);
  void FreeFields();
};

ZelStatus EncodeSetState(cZelApduBuilder& builder, cZelSetStateRecord& record);
ZelStatus DecodeSetStateResult(cZelSetStateRecord& record);
