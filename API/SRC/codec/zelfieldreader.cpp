/*
 * Reads a tagged field in two steps, first the header, then the value, and refuses the answer when
 * either is malformed. The Expect methods check the tag; the Read methods go through
 * ExpectPrimitive before they fetch a value of bounded length. When a numbered optional field is
 * absent, the header found in its place is pushed back, so a decoder can try the possible fields
 * in wire order. A Reject closes the link, so decoding has to stop after it.
 */
#include "codec/zelfieldreader.h"

#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"

void cZelFieldReader::SendReject(uint8_t tag, uint8_t code) {
  // Stays set until ClearRejected, so a caller further up can tell a refused answer from a plain
  // failure.
  rejected_ = true;
  apdu_.Flush();
  apdu_.WriteReject(tag, code);
  apdu_.Disconnect();
}

ZelStatus cZelFieldReader::ReadHeader(uint16_t* tag, uint32_t* length, bool optional) {
  ZelStatus s = apdu_.ReadFieldHeader(tag, length);
  if (s < 0 && !(optional && s == ZEL_NO_MORE_DATA)) SendReject(0x80, 2);
  return s;
}

// Gives the same status either way; with optional set it means absent, and the next read finds the
// header that was pushed back.
ZelStatus cZelFieldReader::Mismatch(bool optional) {
  if (optional)
    apdu_.UnreadField();
  else
    SendReject(0x80, 2);
  return ZEL_BAD_FIELD_TYPE;
}

ZelStatus cZelFieldReader::ExpectPrimitive(uint8_t n, uint32_t* length, bool optional) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == (ZEL_TAG_CONTEXT | n) ? 0 : Mismatch(optional);
}

ZelStatus cZelFieldReader::ExpectConstructed(uint8_t n, uint32_t* length, bool optional) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == (ZEL_TAG_CONTEXT_SEQ | n) ? 0 : Mismatch(optional);
}

ZelStatus cZelFieldReader::ExpectSeq(bool optional, uint32_t* length) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == ZEL_TAG_SEQ ? 0 : Mismatch(optional);
}

ZelStatus cZelFieldReader::ExpectAnyConstructed(uint16_t* tag, bool optional) {
  uint32_t length = 0;
  ZelStatus s = ReadHeader(tag, &length, optional);
  if (s < 0) return s;
  if (*tag & ZEL_TAG_CONSTRUCTED) return 0;
  if (!optional) SendReject(0x80, 2);
  return ZEL_BAD_FIELD_TYPE;
}

// A primitive field of at most maxLength bytes holding a number.
template <typename T>
ZelStatus cZelFieldReader::ReadNumber(uint8_t n, T* value, bool optional, uint32_t maxLength,
                                      ZelStatus (cZelApdu::*read)(T*, int32_t)) {
  uint32_t length = 0;
  ZelStatus s = ExpectPrimitive(n, &length, optional);
  if (s < 0) return s;
  // The length is checked before the value is touched: a 5-byte integer under a limit of 4 is
  // refused without a read.
  s = length > maxLength ? ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE} : (apdu_.*read)(value, static_cast<int32_t>(length));
  if (s < 0) SendReject(0x80, 2);
  return s;
}

// A primitive field of at most capacity bytes copied into buffer.
template <typename T>
ZelStatus cZelFieldReader::ReadOctets(uint8_t n, T* buffer, int16_t capacity, bool optional, uint16_t* length,
                                      ZelStatus (cZelApdu::*read)(T*, int32_t)) {
  uint32_t len = 0;
  ZelStatus s = ExpectPrimitive(n, &len, optional);
  if (s < 0) return s;
  // A negative capacity is tested first because the cast would turn -1 into 4294967295 and let
  // every length through.
  if (capacity < 0 || len > static_cast<uint32_t>(capacity)) {
    SendReject(0x80, 2);
    return ZEL_READING_FIELD_LENGTH;
  }
  s = (apdu_.*read)(buffer, static_cast<int32_t>(len));
  if (s < 0) {
    SendReject(0x80, 2);
    return s;
  }
  if (length) *length = static_cast<uint16_t>(len);
  return 0;
}

ZelStatus cZelFieldReader::ReadIntField(uint8_t n, int32_t* value, bool optional) {
  return ReadNumber(n, value, optional, 4, &cZelApdu::ReadInt);
}

ZelStatus cZelFieldReader::ReadUIntField(uint8_t n, uint32_t* value, bool optional) {
  return ReadNumber(n, value, optional, 4, &cZelApdu::ReadUInt);
}

ZelStatus cZelFieldReader::ReadBitsField(uint8_t n, uint32_t* value, bool optional) {
  return ReadNumber(n, value, optional, 5, &cZelApdu::ReadBits);
}

ZelStatus cZelFieldReader::ReadBinaryField(uint8_t n, void* buffer, int16_t capacity, bool optional,
                                           uint16_t* length) {
  return ReadOctets(n, buffer, capacity, optional, length, &cZelApdu::ReadBytes);
}

ZelStatus cZelFieldReader::ReadStringField(uint8_t n, char* buffer, int16_t capacity, bool optional,
                                           uint16_t* length) {
  return ReadOctets(n, buffer, capacity, optional, length, &cZelApdu::ReadString);
}

ZelStatus cZelFieldReader::Drop(uint32_t n) {
  // One deadline covers the whole skip, however many reads it takes: 600 bytes go as 256, 256 and
  // 88 when each read is filled.
  uint32_t deadline = ZelDeadline(ZEL_APDU_SECONDS);
  uint8_t scrap[256];
  while (n > 0) {
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    if (ZelDeadlinePassed(deadline)) return ZEL_DEVICE_TIMEOUT;
    int32_t want = n < sizeof scrap ? static_cast<int32_t>(n) : static_cast<int32_t>(sizeof scrap);
    int32_t got = apdu_.Read(scrap, want, 1.0f);
    if (got < 0) return static_cast<ZelStatus>(got);
    if (got == 0) return ZEL_DEVICE_TIMEOUT;
    n -= static_cast<uint32_t>(got);
  }
  return 0;
}

void cZelFieldReader::SkipValue(uint16_t tag, uint32_t length) {
  if (tag & ZEL_TAG_CONSTRUCTED) {
    apdu_.EndLevel();
    return;
  }
  // A length beyond the end of the current level is cut to what is left, so the skip does not run
  // into the data after it.
  auto left = static_cast<uint32_t>(apdu_.GetLeft());
  Drop(length < left ? length : left);
}
