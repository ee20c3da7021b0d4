/*
 * Turns an error answer into the error fields of a record. The answer is either a bare integer
 * code or a SEQ with the code, an optional detail and up to two typed parameters, read in that
 * order. Code and detail are preset, so the record shows an error even if the first read fails.
 */
#include "ops/zelerroranswer.h"

#include "codec/zelfieldreader.h"

ZelStatus DecodeError(cZelFieldReader& in, cZelRecord& record) {
  record.ErrorCode = 1;
  record.ErrorDetail = 0;
  cZelApdu& apdu = in.Apdu();
  uint16_t tag = 0;
  uint32_t length = 0;
  ZelStatus s = in.ReadHeader(&tag, &length, true);
  if (s < 0) return s;
  if (tag == ZEL_TAG_INTEGER) {
    // The code is a 32-bit value, so more than 4 bytes are refused.
    if (length > 4) {
      in.SendReject(0x80, 2);
      return ZEL_ILLEGAL_ARGUMENT_VALUE;
    }
    return apdu.ReadInt(&record.ErrorCode, static_cast<int32_t>(length));
  }
  if (tag != ZEL_TAG_SEQ) return ZEL_BAD_FIELD_TYPE;
  if ((s = in.ReadIntField(0, &record.ErrorCode, false)) < 0) return s;
  s = in.ReadIntField(1, &record.ErrorDetail, true);
  if (s == ZEL_NO_MORE_DATA) {
    apdu.EndLevel();
    return 0;
  }
  // Another field stands where the detail may be; the loop below reads it as a parameter.
  if (s == ZEL_BAD_FIELD_TYPE)
    record.ErrorDetail = 0;
  else if (s < 0)
    return s;

  ZelStatus second = 0;
  for (int i = 0; i < 2; ++i) {
    s = in.ReadHeader(&tag, &length, true);
    if (s < 0) {
      apdu.EndLevel();
      return s == ZEL_NO_MORE_DATA ? second : s;
    }
    uint32_t kind = 0;
    // These numbers belong to error answers: 10 is an integer here but a boolean in a profile
    // field.
    switch (tag) {
      case ZEL_TAG_CONTEXT | 10: kind = ZEL_VALUE_INT; break;
      case ZEL_TAG_CONTEXT | 11: kind = ZEL_VALUE_TEXT; break;
      case ZEL_TAG_CONTEXT | 12: kind = ZEL_VALUE_BOOL; break;
      case ZEL_TAG_CONTEXT | 13: kind = ZEL_VALUE_BITS; break;
      case ZEL_TAG_CONTEXT | 14: kind = ZEL_VALUE_BINARY; break;
      default: break;
    }
    cZelValue& param = i == 0 ? record.ErrorParam1 : record.ErrorParam2;
    // The record may still hold a parameter from an earlier answer.
    cZelValue::Free(param);
    if (i == 0) {
      // A first parameter of another kind, or one that cannot be read, stays empty.
      if (!kind || cZelValue::ReadFrom(param, apdu, kind, length) < 0) {
        cZelValue::Free(param);
        in.SkipValue(tag, length);
      }
    } else {
      second = kind ? cZelValue::ReadFrom(param, apdu, kind, length) : ZelStatus{ZEL_BAD_FIELD_TYPE};
      if (second < 0) cZelValue::Free(param);
    }
  }
  apdu.EndLevel();
  return second;
}
