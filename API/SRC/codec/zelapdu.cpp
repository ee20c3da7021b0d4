/*
 * Turns the byte stream of the layer below into APDUs made of tagged fields, and writes them the
 * same way. BeginApdu sets up the byte counts, ReadFieldHeader then gives a tag and length, and a
 * typed reader takes that many bytes through Take and Read, where the counts are kept. remaining_
 * confines reading to the current APDU; with tracking on, the level arrays also confine it to the
 * innermost constructed field. The writers pass their bytes through Put to Write without
 * collecting them, so a caller must know a length before writing its header. Connect or Answer has
 * to succeed first.
 */
#include "codec/zelapdu.h"

#include <algorithm>
#include <cstring>

#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"

namespace {

// IDs up to 255 go out in one byte, larger ones in two. The header length sums and WriteInvokeId
// both rely on this, so they must keep sharing it.
uint8_t InvokeIdSize(uint16_t id) { return id > 255 ? 2 : 1; }

}  // namespace

// ---- layer ----

void cZelApdu::ResetReader() {
  // opCode_ is not reset here. A Result with an empty body brings no operation code, so GetOpCode
  // then still gives the last one recorded, such as that of the Invoke it answers.
  depth_ = -1;
  pushedBack_ = false;
  type_ = ZEL_APDU_NONE;
  invokeId_ = 0;
  bodyLength_ = 0;
  remaining_ = 0;
  trailing_ = 0;
}

ZelStatus cZelApdu::Open(bool answering) {
  if (state_ != ZEL_CLOSED || !lower_) return ZEL_NOT_INITIALIZED;
  ResetReader();
  opCode_ = 0;
  ZelStatus status = answering ? lower_->Answer() : lower_->Connect();
  if (status < 0) return status;
  // The state changes only once the layer below has succeeded, so a failed attempt stays closed
  // and Open can be called again.
  state_ = answering ? ZEL_ANSWERING : ZEL_CALLING;
  return status;
}

ZelStatus cZelApdu::Connect() { return Open(false); }
ZelStatus cZelApdu::Answer() { return Open(true); }

ZelStatus cZelApdu::Disconnect() {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  // Set before the call below, so this layer counts as closed even when the lower disconnect
  // fails.
  state_ = ZEL_CLOSED;
  return lower_->Disconnect();
}

ZelStatus cZelApdu::Flush() {
  // With both counts at zero the next BeginApdu has nothing to skip, and reads fail or return
  // nothing until it has run.
  remaining_ = 0;
  trailing_ = 0;
  return lower_ ? lower_->Flush() : ZelStatus{ZEL_NOT_INITIALIZED};
}

int32_t cZelApdu::Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  return lower_->Write(data, length, seconds, endOfMessage);
}

int32_t cZelApdu::Read(void* buffer, int32_t length, float seconds) {
  if (length == 0) return 0;
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  if (length < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  bool level = tracking_ && depth_ >= 0;
  if (level) {
    // Only the innermost level is charged while reading. Its parents are charged with the whole
    // length when EndLevel closes it.
    int32_t left = levelLength_[depth_] - levelConsumed_[depth_];
    if (left <= 0) return ZEL_NO_MORE_DATA;
    length = std::min(length, left);
  }
  length = std::min(length, remaining_);
  if (length <= 0) return 0;
  int32_t got = lower_->Read(buffer, length, seconds);
  if (got > 0) {
    // Keeps the counts from going below zero should the layer below report more than was asked
    // for.
    got = std::min(got, length);
    remaining_ -= got;
    if (level) levelConsumed_[depth_] += got;
  }
  return got;
}

int32_t cZelApdu::GetLeft() const {
  int32_t left = remaining_;
  if (tracking_ && depth_ >= 0) left = std::min(left, levelLength_[depth_] - levelConsumed_[depth_]);
  return std::max(left, 0);
}

// ---- reading ----

// Exactly n bytes through Read. Lengths beyond what is left fail before any byte is read; a read that
// yields nothing ends with shortCode.
ZelStatus cZelApdu::Take(void* buffer, int32_t n, ZelStatus shortCode) {
  if (n < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (n == 0) return ZEL_OK;
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  int32_t left = GetLeft();
  // An exhausted level gets its own code, so a loop over fields can tell the regular end of a
  // sequence from a value that is cut short.
  if (left == 0 && tracking_ && depth_ >= 0) return ZEL_NO_MORE_DATA;
  if (n > left) return shortCode;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // Read may deliver the bytes in pieces. The wait given applies to each piece, not to the whole
  // value.
  while (done < n) {
    int32_t got = Read(out + done, n - done, ZEL_APDU_SECONDS);
    if (got < 0) return static_cast<ZelStatus>(got);
    if (got == 0) return shortCode;
    done += got;
  }
  return ZEL_OK;
}

ZelStatus cZelApdu::Skip(int32_t n) {
  // A negative or too large count means all that remains, so skipping cannot run into the next
  // APDU.
  if (n < 0 || n > remaining_) n = remaining_;
  // A peer that trickles what it announced must not hold the reader past one answer wait either.
  uint32_t deadline = ZelDeadline(ZEL_APDU_SECONDS);
  uint8_t scratch[100];
  while (n > 0) {
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    if (ZelDeadlinePassed(deadline)) return ZEL_DEVICE_TIMEOUT;
    // Reads the layer below directly, so remaining_ falls but no level is charged; EndLevel has
    // already settled that. Waits of one second let the cancel and deadline checks run between
    // pieces.
    int32_t got = lower_->Read(scratch, std::min<int32_t>(n, sizeof scratch), 1.0f);
    if (got < 0) return static_cast<ZelStatus>(got);
    // A peer that announced more than it sends must not hold the reader forever.
    if (got == 0) return ZEL_DEVICE_TIMEOUT;
    got = std::min(got, n);
    remaining_ -= got;
    n -= got;
  }
  return ZEL_OK;
}

// Below 0x80 the first byte is the length itself. Otherwise its low seven bits plus one give the
// number of big-endian bytes that follow: 0x81 0x01 0x2C has two and means 300. WriteApduHeader
// uses the same form.
ZelStatus cZelApdu::ReadApduLength(uint32_t* value) {
  uint8_t first = 0;
  ZelStatus status = Take(&first, 1, ZEL_READING_APDU_LENGTH);
  if (status != ZEL_OK) return status;
  if (first < 0x80) {
    *value = first;
    return ZEL_OK;
  }
  int32_t n = (first & 0x7F) + 1;
  if (n > 4) return ZEL_READING_APDU_LONG_LENGTH;
  uint8_t bytes[4];
  status = Take(bytes, n, ZEL_READING_INTEGER_DATA);
  if (status != ZEL_OK) return status;
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = v << 8 | bytes[i];
  // The counts are signed 32-bit, so a greater length would turn negative when stored in
  // remaining_.
  if (v > INT32_MAX) return ZEL_READING_APDU_LONG_LENGTH;
  *value = v;
  return ZEL_OK;
}

ZelStatus cZelApdu::SkipRest() {
  // trailing_ is merged into remaining_ because Skip goes no further than remaining_. Dropping the
  // levels and the pushed-back header first leaves no reader state that refers to skipped bytes.
  int32_t rest = remaining_ + trailing_;
  depth_ = -1;
  pushedBack_ = false;
  remaining_ = rest;
  trailing_ = 0;
  return Skip(rest);
}

ZelStatus cZelApdu::BeginApdu() {
  if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  // What the last reader left unread goes first.
  ZelStatus status = ZEL_OK;
  if (remaining_ + trailing_ > 0) status = SkipRest();
  ResetReader();
  if (status != ZEL_OK) return status;
  // A provisional allowance: Take refuses to read while remaining_ is zero, and the real length is
  // not known yet. Type and length need at most six bytes, after which the announced length
  // replaces it.
  remaining_ = 100;

  uint8_t type = 0;
  status = Take(&type, 1, ZEL_DEVICE_TIMEOUT);
  if (status != ZEL_OK) return status;
  if (type < ZEL_APDU_INVOKE || type > ZEL_APDU_REJECT) return ZEL_BAD_APDU_TYPE;
  type_ = type;

  uint32_t length = 0;
  status = ReadApduLength(&length);
  if (status != ZEL_OK) return status;
  // Three bytes are a one-byte invoke ID field alone: tag, length and value.
  if (length < 3) return ZEL_READING_APDU_LENGTH;
  remaining_ = static_cast<int32_t>(length);
  // From here Take lowers remaining_ by itself, while bodyLength_ is lowered by hand for each
  // header part. An Invoke of length 10 with a one-byte ID goes from 10 to 7 after the ID and to 4
  // after the operation field, leaving 4 argument bytes.
  bodyLength_ = static_cast<int32_t>(length);

  uint8_t id[2];
  status = Take(id, 2, ZEL_BAD_APDU_TYPE);
  if (status != ZEL_OK) return status;
  if (id[0] == 0x02 && (id[1] == 1 || id[1] == 2)) {
    uint8_t bytes[2] = {};
    status = Take(bytes, id[1], ZEL_BAD_APDU_TYPE);
    if (status != ZEL_OK) return status;
    invokeId_ = id[1] == 2 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : bytes[0];
    bodyLength_ -= 2 + id[1];
  } else if (id[0] == 0x05 && id[1] == 0x00) {
    invokeId_ = 0;
    bodyLength_ -= 2;
  } else {
    return ZEL_BAD_APDU_TYPE;
  }

  uint8_t head[3];
  switch (type_) {
    case ZEL_APDU_INVOKE:
      status = Take(head, 3, ZEL_READING_APDU_LENGTH);
      if (status != ZEL_OK) return status;
      opCode_ = head[2];
      bodyLength_ -= 3;
      break;
    case ZEL_APDU_RESULT: {
      // A Result may end after its invoke ID; that is success with an empty body.
      if (bodyLength_ <= 0) {
        bodyLength_ = 0;
        break;
      }
      // The least a body can hold is the sequence tag, one length byte and the three-byte
      // operation field.
      if (bodyLength_ < 5) return ZEL_READING_APDU_LENGTH;
      uint8_t seq = 0;
      status = Take(&seq, 1, ZEL_READING_APDU_LENGTH);
      if (status != ZEL_OK) return status;
      if (seq != ZEL_TAG_SEQ) return ZEL_READING_APDU_LENGTH;
      uint32_t inner = 0;
      status = ReadApduLength(&inner);
      if (status != ZEL_OK) return status;
      // The sequence must lie inside the APDU; what follows it is skipped with the rest.
      if (inner < 3 || inner > static_cast<uint32_t>(remaining_)) return ZEL_READING_APDU_LENGTH;
      // Say 15 bytes remain after the sequence header and inner is 12: trailing_ becomes 3 and
      // remaining_ 12. The operation field takes three more, so the body has 9 bytes, and the 3
      // behind it stay out of reach until SkipRest.
      trailing_ = remaining_ - static_cast<int32_t>(inner);
      remaining_ = static_cast<int32_t>(inner);
      status = Take(head, 3, ZEL_READING_APDU_LENGTH);
      if (status != ZEL_OK) return status;
      opCode_ = head[2];
      bodyLength_ = static_cast<int32_t>(inner) - 3;
      break;
    }
    case ZEL_APDU_REJECT:
      // These three bytes are taken off the body and not stored. A shorter body makes Take fail,
      // so bodyLength_ cannot become negative.
      status = Take(head, 3, ZEL_READING_APDU_LENGTH);
      if (status != ZEL_OK) return status;
      bodyLength_ -= 3;
      break;
    default: break;  // Error: the body is the error value
  }

  // The body becomes level 0, so tracking must be switched on before BeginApdu for the body to be
  // limited this way. The header was read at depth -1, where no level limit applies.
  if (tracking_) {
    depth_ = 0;
    levelLength_[0] = bodyLength_;
    levelConsumed_[0] = 0;
  }
  return ZEL_OK;
}

ZelStatus cZelApdu::OpenLevel(uint32_t length) {
  // Checked before the increment, so depth_ stays within -1 to 99 and always fits the level
  // arrays.
  if (depth_ + 1 >= ZEL_APDU_MAX_DEPTH) return ZEL_TOO_MANY_END_SEQS;
  ++depth_;
  levelLength_[depth_] = static_cast<int32_t>(length);
  levelConsumed_[depth_] = 0;
  return ZEL_OK;
}

ZelStatus cZelApdu::ReadFieldHeader(uint16_t* tag, uint32_t* length) {
  // A header handed back does not open its level again: the level of a constructed field stayed
  // open through UnreadField.
  if (pushedBack_) {
    pushedBack_ = false;
    *tag = pushedTag_;
    *length = pushedLength_;
    return ZEL_OK;
  }
  uint8_t t = 0;
  ZelStatus status = Take(&t, 1, ZEL_READING_FIELD_TAG);
  if (status != ZEL_OK) return status;
  uint32_t value = 0;
  for (int32_t i = 0;; ++i) {
    uint8_t b = 0;
    // Allows five length bytes at most and checks the top seven bits before the shift, so no bits
    // are lost. For 0x82 0x2C the value goes from 0 to 2 and then to 2 * 128 + 44 = 300.
    if (i == 5 || value > (UINT32_MAX >> 7)) return ZEL_READING_FIELD_LENGTH;
    status = Take(&b, 1, ZEL_READING_FIELD_LENGTH);
    // Only a level that ends before a tag is a regular end. Ending inside a header is an error, so
    // the code is changed here.
    if (status == ZEL_NO_MORE_DATA) return ZEL_READING_FIELD_LENGTH;
    if (status != ZEL_OK) return status;
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (value > static_cast<uint32_t>(GetLeft())) return ZEL_READING_FIELD_LENGTH;
  // The level opens even for length zero, so each constructed field read needs its own EndLevel.
  if (tracking_ && (t & ZEL_TAG_CONSTRUCTED)) {
    status = OpenLevel(value);
    if (status != ZEL_OK) return status;
  }
  lastTag_ = t;
  lastLength_ = value;
  *tag = t;
  *length = value;
  return ZEL_OK;
}

ZelStatus cZelApdu::UnreadField() {
  if (pushedBack_) return ZEL_TOO_MANY_UNREADS;
  pushedBack_ = true;
  pushedTag_ = lastTag_;
  pushedLength_ = lastLength_;
  return ZEL_OK;
}

ZelStatus cZelApdu::EndLevel() {
  // Without tracking no levels are opened, and the call succeeds so that a decoder can make the
  // same calls in both modes.
  if (depth_ < 0) return tracking_ ? ZEL_TOO_MANY_END_SEQS : ZEL_OK;
  int32_t length = levelLength_[depth_];
  int32_t left = length - levelConsumed_[depth_];
  --depth_;
  // The parent is charged with the child's full length, read or not. If 3 of 8 bytes were read,
  // the parent advances by 8 and the other 5 are skipped without being charged again.
  if (depth_ >= 0) levelConsumed_[depth_] += length;
  if (left > 0) Skip(left);
  return ZEL_OK;
}

ZelStatus cZelApdu::ReadBytes(void* buffer, int32_t n) { return Take(buffer, n, ZEL_READING_BINARY_DATA); }

ZelStatus cZelApdu::ReadString(char* buffer, int32_t n) {
  if (n < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  ZelStatus status = Take(buffer, n, ZEL_READING_STRING_DATA);
  // On failure the text is made empty, so bytes that arrived before the error are not taken for a
  // string.
  buffer[status == ZEL_OK ? n : 0] = '\0';
  return status;
}

ZelStatus cZelApdu::ReadBool(uint8_t* value) {
  uint8_t b = 0;
  ZelStatus status = Take(&b, 1, ZEL_READING_BINARY_DATA);
  if (status == ZEL_OK) *value = b ? 1 : 0;
  return status;
}

ZelStatus cZelApdu::ReadBcd(char* text, int32_t textSize, int32_t n) {
  if (!text || textSize < 1) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  text[0] = '\0';
  if (n <= 0) return ZEL_OK;
  // Computed in 64 bits, since doubling a large n would overflow 32.
  if (2 * static_cast<int64_t>(n) + 1 > textSize) return ZEL_READING_FIELD_LENGTH;
  // The packed bytes land in the upper half of text and unpack downwards in place.
  char* packed = text + n;
  ZelStatus status = Take(packed, n, ZEL_READING_BCD_DATA);
  if (status != ZEL_OK) return status;
  for (int32_t i = 0; i < n; ++i) {
    // Each byte is copied out before its digits are stored, because the last pair overwrites the
    // last packed byte. With n = 2, bytes 0x12 0x3F start at text[2] and unpack to 1, 2, 3 and a
    // filler, which is then dropped to give "123".
    auto b = static_cast<uint8_t>(packed[i]);
    text[2 * i] = static_cast<char>('0' + (b >> 4));
    text[2 * i + 1] = static_cast<char>('0' + (b & 0x0F));
  }
  int32_t digits = 2 * n;
  if (text[digits - 1] == '0' + 0x0F) --digits;
  text[digits] = '\0';
  return ZEL_OK;
}

ZelStatus cZelApdu::ReadBits(uint32_t* value, int32_t n) {
  if (n == 0) {
    *value = 0;
    return ZEL_OK;
  }
  if (n < 2 || n > 5) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  uint8_t bytes[5];
  ZelStatus status = Take(bytes, n, ZEL_READING_BIT_STRING_DATA);
  if (status != ZEL_OK) return status;
  // The first byte counts the unused bits at the end of the last byte. Bits run from the top of
  // each byte: 0x05 0xA0 has three used bits, 1 0 1, which set bits 0 and 2 and give 5.
  uint8_t padding = bytes[0];
  if (padding > 7) return ZEL_READING_BIT_STRING_DATA;
  uint32_t v = 0;
  for (int32_t k = 0; k < n - 1; ++k) {
    int32_t used = k == n - 2 ? 8 - padding : 8;
    for (int32_t j = 0; j < used; ++j)
      if (bytes[1 + k] >> (7 - j) & 1) v |= 1u << (8 * k + j);
  }
  *value = v;
  return ZEL_OK;
}

ZelStatus cZelApdu::ReadNumber(uint32_t* value, int32_t n, bool isSigned) {
  if (n < 0 || n > 4) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  uint8_t bytes[4];
  ZelStatus status = Take(bytes, n, ZEL_READING_INTEGER_DATA);
  if (status != ZEL_OK) return status;
  // Starting from all ones extends the sign as bytes are shifted in: a single 0xFE gives -2 when
  // signed and 254 otherwise.
  uint32_t v = isSigned && n > 0 && (bytes[0] & 0x80) ? UINT32_MAX : 0;
  for (int32_t i = 0; i < n; ++i) v = v << 8 | bytes[i];
  *value = v;
  return ZEL_OK;
}

ZelStatus cZelApdu::ReadInt(int32_t* value, int32_t n) {
  uint32_t v = 0;
  ZelStatus status = ReadNumber(&v, n, true);
  if (status == ZEL_OK) *value = static_cast<int32_t>(v);
  return status;
}

ZelStatus cZelApdu::ReadUInt(uint32_t* value, int32_t n) { return ReadNumber(value, n, false); }

// ---- writing ----

int32_t cZelApdu::IntLength(int32_t value) {
  // The smallest size that keeps the sign bit right: 127 takes one byte, 128 takes two.
  if (value >= -128 && value <= 127) return 1;
  if (value >= -32768 && value <= 32767) return 2;
  if (value >= -(1 << 23) && value < (1 << 23)) return 3;
  return 4;
}

int32_t cZelApdu::UIntLength(uint32_t value) {
  // No byte is reserved for a sign, so 200 is the single byte 0xC8. ReadUInt gives 200 back,
  // whereas ReadInt would give -56.
  if (value < (1u << 8)) return 1;
  if (value < (1u << 16)) return 2;
  if (value < (1u << 24)) return 3;
  return 4;
}

// One byte more than the value, for the padding count. The empty set has no bytes at all, which
// ReadBits accepts as n = 0.
int32_t cZelApdu::BitsLength(uint32_t value) { return value == 0 ? 0 : UIntLength(value) + 1; }

int32_t cZelApdu::FieldLengthSize(uint32_t length) {
  // Stops at five bytes, which hold 35 bits; a further shift would reach the width of the type.
  int32_t n = 1;
  while (n < 5 && (length >> (7 * n)) != 0) ++n;
  return n;
}

ZelStatus cZelApdu::Put(const void* data, int32_t length, ZelStatus shortCode, float seconds, int32_t endOfMessage) {
  int32_t put = Write(data, length, seconds, endOfMessage);
  if (put < 0) return static_cast<ZelStatus>(put);
  return put < length ? shortCode : ZelStatus{ZEL_OK};
}

ZelStatus cZelApdu::WriteTagLength(uint8_t tag, uint32_t length) {
  ZelStatus status = Put(&tag, 1, ZEL_WRITING_FIELD_TAG);
  if (status != ZEL_OK) return status;
  uint8_t bytes[5];
  int32_t n = FieldLengthSize(length);
  // Seven bits a byte, highest group first, with 0x80 set on all but the last: 200 becomes 0x81
  // 0x48.
  for (int32_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>((length >> (7 * (n - 1 - i)) & 0x7F) | (i < n - 1 ? 0x80 : 0));
  return Put(bytes, n, ZEL_WRITING_FIELD_LENGTH);
}

ZelStatus cZelApdu::WriteApduHeader(uint8_t type, int32_t length) {
  ZelStatus status = Put(&type, 1, ZEL_WRITING_APDU_TYPE);
  if (status != ZEL_OK) return status;
  uint8_t bytes[5];
  int32_t n = 1;
  if (length <= 0) {
    bytes[0] = 0;
  } else if (length < 0x80) {
    bytes[0] = static_cast<uint8_t>(length);
  } else {
    // The low bits hold the byte count less one, as ReadApduLength expects: 300 needs two bytes
    // and goes out as 0x81 0x01 0x2C.
    int32_t k = UIntLength(static_cast<uint32_t>(length));
    bytes[0] = static_cast<uint8_t>(0x80 | (k - 1));
    for (int32_t i = 0; i < k; ++i) bytes[1 + i] = static_cast<uint8_t>(length >> (8 * (k - 1 - i)));
    n = k + 1;
  }
  return Put(bytes, n, ZEL_WRITING_APDU_LENGTH);
}

ZelStatus cZelApdu::WriteInvokeId(uint16_t id) {
  uint8_t n = InvokeIdSize(id);
  uint8_t bytes[4] = {ZEL_TAG_INTEGER, n};
  if (n == 2) {
    bytes[2] = static_cast<uint8_t>(id >> 8);
    bytes[3] = static_cast<uint8_t>(id);
  } else {
    bytes[2] = static_cast<uint8_t>(id);
  }
  return Put(bytes, 2 + n, ZEL_WRITING_APDU_TYPE);
}

ZelStatus cZelApdu::WriteInvokeHeader(uint8_t op, int32_t argumentLength) {
  opCode_ = op;
  // The 5 is the ID's tag and length plus the three-byte operation field. An argument of 10 bytes
  // with ID 7 gives 16. The caller must then write exactly argumentLength bytes, or the announced
  // length is wrong.
  ZelStatus status = WriteApduHeader(ZEL_APDU_INVOKE, argumentLength + 5 + InvokeIdSize(invokeId_));
  if (status != ZEL_OK) return status;
  status = WriteInvokeId(invokeId_);
  if (status != ZEL_OK) return status;
  const uint8_t opField[3] = {ZEL_TAG_INTEGER, 0x01, op};
  return Put(opField, 3, ZEL_DEVICE_TIMEOUT);
}

ZelStatus cZelApdu::WriteReject(uint8_t tag, uint8_t code) {
  // Here the 5 is the ID's tag and length plus the tag, length and code written below.
  ZelStatus status = WriteApduHeader(ZEL_APDU_REJECT, 5 + InvokeIdSize(invokeId_));
  if (status != ZEL_OK) return status;
  status = WriteInvokeId(invokeId_);
  if (status != ZEL_OK) return status;
  const uint8_t head[2] = {tag, 0x01};
  status = Put(head, 2, ZEL_DEVICE_TIMEOUT);
  if (status != ZEL_OK) return status;
  return Put(&code, 1, ZEL_DEVICE_TIMEOUT, 10.0f, 1);
}

ZelStatus cZelApdu::WriteBinary(uint8_t tag, const void* data, int32_t length) {
  if (length < 0 || !data) length = 0;
  ZelStatus status = WriteTagLength(tag, static_cast<uint32_t>(length));
  if (status != ZEL_OK || length == 0) return status;
  return Put(data, length, ZEL_WRITING_BINARY_DATA);
}

ZelStatus cZelApdu::WriteBcd(uint8_t tag, const char* digits, int32_t count) {
  // A null pointer becomes count zero before the negative case is tested, so strlen never sees it.
  if (!digits) count = 0;
  if (count < 0) count = static_cast<int32_t>(std::strlen(digits));
  int32_t bytes = (count + 1) / 2;
  ZelStatus status = WriteTagLength(tag, static_cast<uint32_t>(bytes));
  if (status != ZEL_OK) return status;
  uint8_t chunk[64];
  for (int32_t i = 0; i < bytes;) {
    int32_t k = 0;
    for (; k < static_cast<int32_t>(sizeof chunk) && i < bytes; ++k, ++i) {
      uint8_t high = digits[2 * i] & 0x0F;
      // An odd count fills the last low half with 0xF, which ReadBcd drops: "123" becomes 0x12
      // 0x3F.
      uint8_t low = 2 * i + 1 < count ? digits[2 * i + 1] & 0x0F : 0x0F;
      chunk[k] = static_cast<uint8_t>(high << 4 | low);
    }
    status = Put(chunk, k, ZEL_WRITING_BCD_DATA);
    if (status != ZEL_OK) return status;
  }
  return ZEL_OK;
}

ZelStatus cZelApdu::WriteNumber(uint8_t tag, uint32_t value, int32_t n) {
  ZelStatus status = WriteTagLength(tag, static_cast<uint32_t>(n));
  if (status != ZEL_OK) return status;
  uint8_t bytes[4];
  for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  return Put(bytes, n, ZEL_WRITING_INTEGER_DATA);
}

ZelStatus cZelApdu::WriteInt(uint8_t tag, int32_t value) {
  return WriteNumber(tag, static_cast<uint32_t>(value), IntLength(value));
}

ZelStatus cZelApdu::WriteUInt(uint8_t tag, uint32_t value) { return WriteNumber(tag, value, UIntLength(value)); }

// The reverse of ReadBits: bit 0 of the value becomes the top bit of the first data byte. For
// 0x104 the data bytes are 0x20 and 0x80, and seven unused bits in the second give a first byte of
// 7.
ZelStatus cZelApdu::WriteBits(uint8_t tag, uint32_t value) {
  int32_t length = BitsLength(value);
  ZelStatus status = WriteTagLength(tag, static_cast<uint32_t>(length));
  if (status != ZEL_OK || length == 0) return status;
  int32_t last = length - 2;  // index of the highest nonzero byte
  uint8_t bytes[5];
  for (int32_t i = 0; i <= last; ++i) {
    auto b = static_cast<uint8_t>(value >> (8 * i));
    uint8_t reversed = 0;
    for (int32_t j = 0; j < 8; ++j)
      if (b >> j & 1) reversed |= static_cast<uint8_t>(0x80 >> j);
    bytes[1 + i] = reversed;
  }
  // UIntLength leaves no zero byte on top, so high is nonzero and the padding count lies between 0
  // and 7.
  auto high = static_cast<uint8_t>(value >> (8 * last));
  int32_t bitLength = 0;
  while (bitLength < 8 && (high >> bitLength) != 0) ++bitLength;
  bytes[0] = static_cast<uint8_t>(8 - bitLength);
  return Put(bytes, length, ZEL_WRITING_BIT_STRING_DATA);
}
