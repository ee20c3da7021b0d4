// Submit: one page sent to the service, with its confirmation number and time from the answer.
#pragma once
#include <cstdint>

#include "data/zeladdress.h"
#include "data/zelmessage.h"
#include "data/zelrecord.h"

class cZelApduBuilder;
class cZelFieldReader;

// One entry of the answer's per-address result list.
class cZelSubmitResult : public cZelObject {
 public:
  cZelSubmitResult(const cZelAddress& address, int32_t code) : Address(address), Code(code) {}
  cZelSubmitResult(const cZelSubmitResult& other) = default;
  cZelSubmitResult* Clone() const override;

  cZelAddress Address;
  int32_t Code;
};

class cZelSubmitRecord : public cZelRecord {
 public:
  explicit cZelSubmitRecord(const cZelMessageEx& message);
  // The answer's result list is not copied.
  cZelSubmitRecord(const cZelSubmitRecord& other);
  cZelSubmitRecord& operator=(const cZelSubmitRecord&) = delete;
  ~cZelSubmitRecord() override;
  cZelSubmitRecord* Clone() const override;

  cZelMessageEx* Message = nullptr;
  uint32_t SubmitTime = 0;
  int32_t ConfirmationNumber = 0;
  cZelObjArray Results{1, 10};
};

ZelStatus EncodeSubmit(cZelApduBuilder& builder, cZelSubmitRecord& record);
// The message fields of the submit argument; always 0.
ZelStatus EncodeMessage(cZelApduBuilder& builder, const cZelMessage& message);
ZelStatus DecodeSubmitResult(cZelFieldReader& in, cZelSubmitRecord& record);
ZelStatus DecodeSubmitResults(cZelFieldReader& in, cZelObjArray& list);
