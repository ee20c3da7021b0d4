// Reads the tagged fields of the current APDU for the answer decoders; a malformed field is refused with a Reject.
#pragma once
#include <cstdint>

#include "codec/zelapdu.h"
#include "data/zelstatus.h"

class cZelFieldReader {
 public:
  explicit cZelFieldReader(cZelApdu& apdu) : apdu_(apdu) {}
  cZelFieldReader(const cZelFieldReader&) = delete;
  cZelFieldReader& operator=(const cZelFieldReader&) = delete;

  cZelApdu& Apdu() const { return apdu_; }

  // The next field's header. A failure sends a Reject, except "no more data" for an optional field.
  ZelStatus ReadHeader(uint16_t* tag, uint32_t* length, bool optional);
  // A field of the given form; another tag is pushed back when optional (-41), else refused.
  ZelStatus ExpectPrimitive(uint8_t n, uint32_t* length, bool optional);
  ZelStatus ExpectConstructed(uint8_t n, uint32_t* length, bool optional);
  ZelStatus ExpectAnyConstructed(uint16_t* tag, bool optional);
  ZelStatus ExpectSeq(bool optional, uint32_t* length);
  ZelStatus ReadIntField(uint8_t n, int32_t* value, bool optional);
  ZelStatus ReadUIntField(uint8_t n, uint32_t* value, bool optional);
  ZelStatus ReadBitsField(uint8_t n, uint32_t* value, bool optional);
  ZelStatus ReadBinaryField(uint8_t n, void* buffer, int16_t capacity, bool optional, uint16_t* length);
  // The buffer holds capacity + 1.
  ZelStatus ReadStringField(uint8_t n, char* buffer, int16_t capacity, bool optional, uint16_t* length);
  // Closes the innermost level, skipping what is left of it.
  ZelStatus EndLevel() { return apdu_.EndLevel(); }
  // Passes over a field whose header was read: a constructed one closes its level.
  void SkipValue(uint16_t tag, uint32_t length);

  // Refuses the answer: flushes, writes the Reject and closes the link.
  void SendReject(uint8_t tag, uint8_t code);
  // Whether a Reject went out since the last clear.
  bool Rejected() const { return rejected_; }
  void ClearRejected() { rejected_ = false; }

 private:
  ZelStatus Mismatch(bool optional);
  template <typename T>
  ZelStatus ReadNumber(uint8_t n, T* value, bool optional, uint32_t maxLength, ZelStatus (cZelApdu::*read)(T*, int32_t));
  template <typename T>
  ZelStatus ReadOctets(uint8_t n, T* buffer, int16_t capacity, bool optional, uint16_t* length,
                       ZelStatus (cZelApdu::*read)(T*, int32_t));
  // Reads and drops up to n bytes of the current level within one answer wait (ZEL_APDU_SECONDS): 0, or
  // -23 when the time runs out or nothing comes, -5 on cancel, or the failure of a read.
  ZelStatus Drop(uint32_t n);

  cZelApdu& apdu_;
  bool rejected_ = false;
};
