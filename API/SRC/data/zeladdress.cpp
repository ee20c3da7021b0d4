/*
 * Holds an address as a kind and two owned strings and turns it into tagged fields and back. The
 * kind selects the field that carries the number: packed digits in 10, text in 11 or an integer in
 * 12. On the way in the tag alone selects the decoding, and each form ends as text in Number. A
 * two-way PIN is the default, so its kind is left out when encoding and assumed when decoding.
 */
#include "data/zeladdress.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "codec/zelapdu.h"
#include "codec/zelfieldreader.h"

namespace {

// Longest number text accepted from the wire.
constexpr uint32_t kMaxNumberBytes = 255;

}  // namespace

cZelAddress::cZelAddress(const cZelAddress& other)
    : cZelObject(other), Kind(other.Kind), Number(ZelStrDup(other.Number)), UsageCode(ZelStrDup(other.UsageCode)) {}

cZelAddress& cZelAddress::operator=(const cZelAddress& other) {
  // Self-assignment is passed over so that a string is not replaced from itself.
  if (this != &other) {
    Kind = other.Kind;
    ZelReplaceString(Number, other.Number);
    ZelReplaceString(UsageCode, other.UsageCode);
  }
  return *this;
}

cZelAddress::~cZelAddress() {
  delete[] Number;
  delete[] UsageCode;
}

cZelAddress* cZelAddress::Clone() const {
  return ZelCopyOf(*this);
}

void cZelAddress::Reset() {
  delete[] Number;
  delete[] UsageCode;
  Number = UsageCode = nullptr;
  Kind = ZEL_ADDR_2WAY_PIN;
}

ZelStatus cZelAddress::SetNumber(const char* number) { return ZelReplaceString(Number, number); }
ZelStatus cZelAddress::SetUsageCode(const char* code) { return ZelReplaceString(UsageCode, code); }

ZelStatus EncodeAddress(cZelApduBuilder& builder, const cZelAddress& a) {
  if (!a.Number) return ZEL_NOT_INITIALIZED;
  ZelStatus s = 0;
  if (a.Kind != ZEL_ADDR_2WAY_PIN && (s = builder.AddInt(0, a.Kind)) < 0) return s;
  switch (a.Kind) {
    case ZEL_ADDR_2WAY_PIN:
    case ZEL_ADDR_KIND6:
    case ZEL_ADDR_1WAY_PIN:
      return builder.AddBcd(10, a.Number, -1);
    case ZEL_ADDR_NUMERIC:
      // Base 0 follows the prefix of the text, so 0x1F is sent as 31; text that does not start
      // with a number is sent as 0.
      return builder.AddInt(12, static_cast<int32_t>(std::strtol(a.Number, nullptr, 0)));
    default:
      return builder.AddString(11, a.Number, -1);
  }
}

ZelStatus EncodeAddressEntry(cZelApduBuilder& builder, const cZelAddress& a) {
  ZelStatus s = EncodeAddress(builder, a);
  if (s == 0 && a.UsageCode) s = builder.AddString(3, a.UsageCode, -1);
  return s;
}

ZelStatus EncodeAddressList(cZelApduBuilder& builder, const cZelObjArray& list) {
  for (int16_t i = 0; i < list.GetCount(); ++i) {
    builder.OpenSeq();
    // The sequence opens before the type test, so an item that is not an address also leaves an
    // empty SEQ.
    if (auto* a = dynamic_cast<const cZelAddress*>(list.GetAt(i))) EncodeAddressEntry(builder, *a);
    builder.Close();
  }
  return 0;
}

cZelAddress* DecodeAddress(cZelFieldReader& in) {
  cZelApdu& apdu = in.Apdu();
  uint16_t tag = 0;
  uint32_t length = 0;
  ZelStatus s = in.ReadHeader(&tag, &length, false);
  if (s < 0) {
    ZelLastError = s;
    return nullptr;
  }
  int32_t kind = ZEL_ADDR_2WAY_PIN;
  if (tag == 0x80) {
    if (length > 4 || (s = apdu.ReadInt(&kind, static_cast<int32_t>(length))) < 0 ||
        (s = in.ReadHeader(&tag, &length, false)) < 0) {
      // An over-long kind stops the chain before a call is made, so s still holds the header's
      // success and needs an error of its own.
      if (s == 0) s = ZEL_ILLEGAL_ARGUMENT_VALUE;
      if (length > 4) in.SendReject(0x80, 2);
      ZelLastError = s;
      return nullptr;
    }
  }
  // Bounds the buffer below: 255 bytes need 511 characters.
  if (length > kMaxNumberBytes) {
    ZelLastError = ZEL_ILLEGAL_ARGUMENT_VALUE;
    return nullptr;
  }
  // BCD gives two digits per byte and a terminator.
  std::string text(2 * length + 1, '\0');
  switch (tag) {
    case 0x8A:
      s = apdu.ReadBcd(text.data(), static_cast<int32_t>(text.size()), static_cast<int32_t>(length));
      break;
    case 0x8B:
      s = apdu.ReadString(text.data(), static_cast<int32_t>(length));
      break;
    case 0x8C: {
      uint32_t v = 0;
      s = length > 4 ? ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE} : apdu.ReadUInt(&v, static_cast<int32_t>(length));
      if (s >= 0) std::snprintf(text.data(), text.size(), "%lu", static_cast<unsigned long>(v));
      break;
    }
    default:
      s = ZEL_BAD_APDU_TYPE;
  }
  if (s < 0) {
    ZelLastError = s;
    return nullptr;
  }
  auto* a = new (std::nothrow) cZelAddress(kind);
  // c_str() ends the number at the first NUL, which drops the unused tail of the buffer.
  if (!a || a->SetNumber(text.c_str()) < 0) {
    delete a;
    ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
    return nullptr;
  }
  return a;
}

ZelStatus DecodeAddressList(cZelFieldReader& in, cZelObjArray& list) {
  for (;;) {
    uint32_t length = 0;
    ZelStatus s = in.ExpectSeq(true, &length);
    if (s == ZEL_NO_MORE_DATA) return 0;
    if (s < 0) return s;
    cZelAddress* a = DecodeAddress(in);
    if (!a) return ZelLastError;
    cZelAddress* copy = a->Clone();
    delete a;
    if (!copy) return ZEL_MEMORY_ALLOCATION_FAILED;
    // When Add fails the copy still belongs to this function; entries added earlier stay in the
    // list.
    if ((s = list.Add(copy)) < 0) {
      delete copy;
      return s;
    }
    // Skips what DecodeAddress left unread in the entry, so the next pass starts at the following
    // sequence.
    in.Apdu().EndLevel();
  }
}
