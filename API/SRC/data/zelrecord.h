// Request record base: the outcome and service error of one request, its invoke ID and record type.
#pragma once
#include <cstdint>

#include "data/zelobject.h"
#include "data/zelstatus.h"

class cZelApdu;

// Kinds of a tagged value.
enum ZelValueKind : uint32_t {
  ZEL_VALUE_EMPTY = 1,
  ZEL_VALUE_BOOL = 2,
  ZEL_VALUE_INT = 3,
  ZEL_VALUE_INT4 = 4,
  ZEL_VALUE_BITS = 5,
  ZEL_VALUE_TEXT = 6,
  ZEL_VALUE_BINARY = 7,
  ZEL_VALUE_INT8 = 8,
  ZEL_VALUE_ADDRESS = 9,
  ZEL_VALUE_BODY = 10,
};

// Longest text or binary value taken from the wire into a tagged value.
constexpr uint32_t ZEL_VALUE_MAX_WIRE = 1024;

// A tagged value (error parameters). It owns the text, bytes or object of kinds 6, 7, 9 and 10 and frees
// them when destroyed.
struct cZelValue {
  uint32_t kind = ZEL_VALUE_EMPTY;
  union {
    uint8_t boolean;
    int32_t integer;
    uint32_t bits;
    char* text;          // terminated copy
    uint8_t* binary;     // length bytes
    cZelObject* object;  // cZelAddress or cZelBody
  } value;
  uint32_t length = 0;

  cZelValue() { Init(*this); }
  ~cZelValue() { Free(*this); }
  cZelValue(const cZelValue&) = delete;
  cZelValue& operator=(const cZelValue&) = delete;

  // Kind 1, value 0, length 0 (owns nothing afterwards; does not free).
  static void Init(cZelValue& v);
  // Deletes what kinds 6, 7, 9 and 10 own, then Init.
  static void Free(cZelValue& v);
  // Kind and length copied, owned data deep-copied; on allocation failure an empty value of the same kind
  // (length 0). The destination is taken as empty: Free it first.
  static void Copy(cZelValue& destination, const cZelValue& source);

  // Reads a field value of the given kind (2, 3, 5, 6 or 7) and wire length into v, which must be empty.
  // Text and bytes longer than ZEL_VALUE_MAX_WIRE or than what is left of the APDU give -51 before anything
  // is allocated; -2 for another kind; -4 without memory; else the status of the read.
  static ZelStatus ReadFrom(cZelValue& v, cZelApdu& apdu, uint32_t kind, uint32_t length);
};

// Record types.
enum ZelRecordType : uint32_t {
  ZEL_REC_SIGNON = 1,
  ZEL_REC_SIGNOFF = 2,
  ZEL_REC_SUBMIT = 3,
  ZEL_REC_RETRIEVE = 6,
  ZEL_REC_SETSTATE = 28,
  ZEL_REC_STATUS = 29,
  ZEL_REC_SETPROFILE = 30,
  ZEL_REC_GETPROFILE = 31,
  ZEL_REC_WAIT = 40,
};

// Operation code of both profile records.
constexpr uint32_t ZEL_OP_PROFILE = 9;

enum ZelOutcome : uint32_t { ZEL_OUTCOME_NONE = 0, ZEL_OUTCOME_RESULT = 1, ZEL_OUTCOME_FAILED = 2 };

// Why a request failed. There is no 1.
enum ZelFailureSource : uint32_t {
  ZEL_SOURCE_NONE = 0,
  ZEL_SOURCE_PEER_OPERATION = 2,  // the service sent an operation of its own instead of the answer
  ZEL_SOURCE_LOCAL = 3,           // sending the request or reading its answer failed
  ZEL_SOURCE_ANSWER = 4,          // the service answered with an Error or a Reject
};

constexpr uint16_t ZEL_INVOKE_ID_MAX = 32767;

class cZelRecord : public cZelObject {
 public:
  // Every field 0 or empty; the invoke ID is drawn from the process-wide counter.
  explicit cZelRecord(uint32_t type);
  // Copies every field, the invoke ID included; values deep-copied.
  cZelRecord(const cZelRecord& other);
  cZelRecord& operator=(const cZelRecord& other) {
    Assign(other);
    return *this;
  }
  ~cZelRecord() override = default;

  cZelRecord* Clone() const override;
  void Assign(const cZelRecord& other);
  // Outcome, failure source, invoke ID, ErrorCode and detail 0, both values freed; the type stays.
  void Clear();
  // 9 for the profile records, else the type.
  uint32_t GetOpCode() const;
  // -2 when id is 0 or above 32767; else the record takes id and the counter continues at id + 1.
  ZelStatus SetInvokeId(uint16_t id);

  uint32_t Type;
  uint32_t Outcome = ZEL_OUTCOME_NONE;
  uint32_t FailureSource = ZEL_SOURCE_NONE;
  uint16_t InvokeId = 0;
  int32_t ErrorCode = 0;
  int32_t ErrorDetail = 0;
  cZelValue ErrorParam1;
  cZelValue ErrorParam2;

 private:
  void CopyFields(const cZelRecord& other);
};
