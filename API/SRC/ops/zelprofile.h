// Profile: reading and writing the subscriber's parameters at the service (the security code is 1/62).
#pragma once
#include <cstdint>

#include "data/zeladdress.h"
#include "data/zelbody.h"
#include "data/zelrecord.h"

// Forward declarations are enough here because both classes appear only as reference parameters of
// the encode and decode functions below.
class cZelApduBuilder;
class cZelFieldReader;

// The security code's parameter number in group 1.
constexpr int32_t kZelParamSecurityCode = 62;

// Kind is the tag for the Value union: it tells which member is live, and the getters below test
// it before they read. Text, address and body are held as raw pointers, so a memberwise assignment
// would leave two fields with the same pointer; assignment is deleted, and copies are made through
// the copy constructor or Clone.
class cZelProfileField : public cZelObject {
 public:
  cZelProfileField() = default;
  cZelProfileField(const cZelProfileField& other);
  cZelProfileField& operator=(const cZelProfileField&) = delete;
  ~cZelProfileField() override;
  cZelProfileField* Clone() const override;

  // Groups 1, 2 and 6 take no index; groups 3 and 4 need one; others give -2.
  ZelStatus Set(int16_t group, int32_t paramId, int16_t index);
  // A field of another kind also reads as 0, so look at Kind when a stored false must be told from
  // no boolean at all.
  uint8_t GetBool() const { return Kind == ZEL_VALUE_BOOL ? Value.boolean : 0; }
  // The fallback is -1 here, not 0, and a stored -1 looks the same; Kind settles which it is.
  int32_t GetInt() const { return Kind == ZEL_VALUE_INT ? Value.integer : -1; }
  // This returns the stored pointer itself, not a copy, as GetAddress and GetBody do.
  const char* GetString() const { return Kind == ZEL_VALUE_TEXT ? Value.text : nullptr; }
  // Goes with ZEL_VALUE_INT8 and the bits member, so a field tagged ZEL_VALUE_INT gives 0 here
  // even when its integer is set.
  uint32_t GetUnsigned() const { return Kind == ZEL_VALUE_INT8 ? Value.bits : 0; }
  cZelAddress* GetAddress() const { return Kind == ZEL_VALUE_ADDRESS ? Value.address : nullptr; }
  cZelBody* GetBody() const { return Kind == ZEL_VALUE_BODY ? Value.body : nullptr; }

  int32_t Group = 0;
  int32_t Index = 0;
  int32_t ParamID = 0;
  // Change this only together with Value. With a pointer kind and no pointer stored, GetString
  // would hand out whatever bits the union holds.
  uint32_t Kind = 0;
  union {
    uint8_t boolean;
    int32_t integer;
    uint32_t bits;
    char* text;
    cZelAddress* address;
    cZelBody* body;
  } Value{};
};

class cZelGetProfileRecord : public cZelRecord {
 public:
  cZelGetProfileRecord() : cZelRecord(ZEL_REC_GETPROFILE) {}
  cZelGetProfileRecord(const cZelGetProfileRecord& other);
  cZelGetProfileRecord& operator=(const cZelGetProfileRecord&) = delete;
  ~cZelGetProfileRecord() override;
  cZelGetProfileRecord* Clone() const override;

  ZelStatus SetSubscriberId(const char* id);
  ZelStatus AddFieldRequest(uint32_t paramId);
  void ClearFields();

  // Counts Answers only; entries in Requested have no effect on it.
  int16_t GetAnswerCount() const { return Answers.GetCount(); }
  int32_t GetFieldGroup(int16_t i) const;
  uint16_t GetFieldIndex(int16_t i) const;
  int32_t GetFieldParamId(int16_t i) const;
  uint32_t GetFieldKind(int16_t i) const;
  uint8_t GetFieldBool(int16_t i) const;
  int32_t GetFieldInt(int16_t i) const;
  const char* GetFieldString(int16_t i) const;

  ZelStatus AddAnswerBool(int16_t group, int32_t paramId, uint8_t value, int16_t index);
  ZelStatus AddAnswerInt(int16_t group, int32_t paramId, int32_t value, int16_t index);
  ZelStatus AddAnswerInt4(int16_t group, int32_t paramId, int32_t value, int16_t index);
  ZelStatus AddAnswerString(int16_t group, int32_t paramId, const char* value, int16_t index);
  ZelStatus AddAnswerUnsigned(int16_t group, int32_t paramId, uint32_t value, int16_t index);
  ZelStatus AddAnswerAddress(int16_t group, int32_t paramId, const cZelAddress& value, int16_t index);
  ZelStatus AddAnswerBody(int16_t group, int32_t paramId, const cZelBody& value, int16_t index);

  char* SubscriberId = nullptr;
  cZelAddress* Subscriber = nullptr;
  uint32_t FieldMask = 0xFFFFFFFFu;
  cZelObjArray Requested{1, 10};
  cZelObjArray Answers{1, 10};

 private:
  const cZelProfileField* AnswerAt(int16_t i) const;
  // Sets up a field of the kind, lets fill store its value (0 or the failure) and adds a copy.
  template <typename Fill>
  ZelStatus AddAnswer(int16_t group, int32_t paramId, int16_t index, uint32_t kind, Fill fill);
};

class cZelSetProfileRecord : public cZelRecord {
 public:
  cZelSetProfileRecord() : cZelRecord(ZEL_REC_SETPROFILE) {}
  cZelSetProfileRecord(const cZelSetProfileRecord& other);
  cZelSetProfileRecord& operator=(const cZelSetProfileRecord&) = delete;
  // SubscriberId is released with delete[], so it must be null or an array from new[] that belongs
  // to this record alone.
  ~cZelSetProfileRecord() override { delete[] SubscriberId; }
  cZelSetProfileRecord* Clone() const override;
  // Drops the fields but leaves SubscriberId, so the record can be refilled for the same
  // subscriber.
  virtual void ClearFields() { Fields.RemoveAll(); }

  ZelStatus AddBoolField(uint32_t paramId, uint8_t value);
  ZelStatus AddIntField(uint32_t paramId, int32_t value);
  ZelStatus AddStringField(uint32_t paramId, const char* value);

  cZelObjArray Fields{1, 10};
  char* SubscriberId = nullptr;
};

ZelStatus EncodeGetProfile(cZelApduBuilder& builder, cZelGetProfileRecord& record);
ZelStatus EncodeSetProfile(cZelApduBuilder& builder, cZelSetProfileRecord& record);
// Takes the bare list and a record type instead of a record, so it is not tied to either record
// class.
ZelStatus EncodeProfileFields(cZelApduBuilder& builder, uint32_t recordType, const cZelObjArray& fields);
ZelStatus DecodeProfileResult(cZelFieldReader& in, cZelGetProfileRecord& record);
