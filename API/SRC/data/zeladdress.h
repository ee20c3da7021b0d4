// An address entry: a two-way or one-way pager PIN, a mail address or a number, with its usage code.
#pragma once
#include <cstdint>

#include "data/zelobject.h"
#include "data/zelstatus.h"

class cZelApduBuilder;
class cZelFieldReader;

// Address kinds that travel on the wire.
enum ZelAddressKind : int32_t {
  ZEL_ADDR_2WAY_PIN = 1,
  ZEL_ADDR_KIND4 = 4,
  ZEL_ADDR_NUMERIC = 5,
  ZEL_ADDR_KIND6 = 6,
  ZEL_ADDR_SMTP = 8,
  ZEL_ADDR_KIND10 = 10,
  ZEL_ADDR_1WAY_PIN = 12,
};

class cZelAddress : public cZelObject {
 public:
  explicit cZelAddress(int32_t kind = ZEL_ADDR_2WAY_PIN) : Kind(kind) {}
  cZelAddress(const cZelAddress& other);
  cZelAddress& operator=(const cZelAddress& other);
  ~cZelAddress() override;

  cZelAddress* Clone() const override;
  // Frees both strings; the kind returns to 1.
  virtual void Reset();

  ZelStatus SetNumber(const char* number);
  ZelStatus SetUsageCode(const char* code);
  int32_t GetKind() const { return Kind; }
  const char* GetNumber() const { return Number; }
  const char* GetUsageCode() const { return UsageCode; }

  int32_t Kind;
  char* Number = nullptr;
  char* UsageCode = nullptr;
};

// The address fields, without an enclosing sequence; -6 without a number.
ZelStatus EncodeAddress(cZelApduBuilder& builder, const cZelAddress& address);
// The address fields, then [3] STRING usage code when set.
ZelStatus EncodeAddressEntry(cZelApduBuilder& builder, const cZelAddress& address);
// One SEQ {address entry} per item; an entry that fails stays an empty SEQ. Always 0.
ZelStatus EncodeAddressList(cZelApduBuilder& builder, const cZelObjArray& list);

// Inside an opened sequence or context field; caller owns the result, NULL with ZelLastError.
cZelAddress* DecodeAddress(cZelFieldReader& in);
// Appends the decoded entries to list.
ZelStatus DecodeAddressList(cZelFieldReader& in, cZelObjArray& list);
