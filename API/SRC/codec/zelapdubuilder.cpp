/*
 * Collects the fields of an Invoke in write order and adds up their lengths before anything is
 * sent, since each header goes out ahead of its contents. StartOp opens entry 0 for the operation,
 * the Add methods append values, and Close passes the size of a finished entry to the one around
 * it. Send then writes the Invoke header from entry 0 and the other fields in turn. Text, digits
 * and bytes are read from the caller's memory only at that point.
 */
#include <cstring>
#include <new>

#include "codec/zelapdu.h"

// ---- fields ----

int32_t cZelField::GetSize() const {
  int32_t length = GetLength();
  // For 300 value bytes this is 1 + 2 + 300 = 303, as the length itself takes two base-128 bytes.
  return 1 + cZelApdu::FieldLengthSize(static_cast<uint32_t>(length)) + length;
}

ZelStatus cZelFieldSeq::Write(cZelApdu& apdu) {
  return apdu.WriteTagLength(static_cast<uint8_t>(tag_), static_cast<uint32_t>(length_));
}

ZelStatus cZelFieldBinary::Write(cZelApdu& apdu) { return apdu.WriteBinary(static_cast<uint8_t>(tag_), data_, length_); }

cZelFieldString::cZelFieldString(uint16_t tag, const char* text, int32_t count)
    : cZelField(tag, text ? (count < 0 ? static_cast<int32_t>(std::strlen(text)) : count) : 0), text_(text) {}

ZelStatus cZelFieldString::Write(cZelApdu& apdu) { return apdu.WriteBinary(static_cast<uint8_t>(tag_), text_, length_); }

cZelFieldBcd::cZelFieldBcd(uint16_t tag, const char* digits, int32_t count)
    : cZelField(tag, 0), digits_(digits), count_(digits ? (count < 0 ? static_cast<int32_t>(std::strlen(digits)) : count) : 0) {
  // length_ counts packed bytes and count_ digits: 3 digits make 2 bytes. Write needs count_ to
  // know whether the last half is filler.
  length_ = (count_ + 1) / 2;
}

ZelStatus cZelFieldBcd::Write(cZelApdu& apdu) { return apdu.WriteBcd(static_cast<uint8_t>(tag_), digits_, count_); }

// ---- builder ----

cZelApduBuilder::cZelApduBuilder() : fields_(10, 100) {}

void cZelApduBuilder::Clear() {
  for (int16_t i = 0; i < fields_.GetCount(); ++i) delete static_cast<cZelField*>(fields_.GetAt(i));
  fields_.RemoveAll();
  // stack_ still points at deleted entries, so top_ must be reset along with them.
  top_ = -1;
}

ZelStatus cZelApduBuilder::Open(uint16_t tag) {
  if (top_ + 1 >= ZEL_APDU_MAX_DEPTH) return ZEL_TOO_MANY_END_SEQS;
  auto* seq = new (std::nothrow) cZelFieldSeq(tag);
  if (!seq) return ZEL_MEMORY_ALLOCATION_FAILED;
  ZelStatus status = fields_.Add(seq);
  if (status != ZEL_OK) {
    delete seq;
    return status;
  }
  // The parent is not charged yet, because the size of the new entry is unknown until it closes.
  stack_[++top_] = seq;
  return ZEL_OK;
}

ZelStatus cZelApduBuilder::StartOp(uint8_t op) {
  Clear();
  return Open(op);
}

ZelStatus cZelApduBuilder::OpenSeq() { return Open(ZEL_TAG_SEQ); }

ZelStatus cZelApduBuilder::OpenContext(uint8_t n) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Open(static_cast<uint16_t>(ZEL_TAG_CONTEXT_SEQ | n));
}

ZelStatus cZelApduBuilder::Close() {
  if (top_ < 0) return ZEL_TOO_MANY_END_SEQS;
  cZelFieldSeq* closed = stack_[top_--];
  // GetSize is final only now, since more contents could also lengthen the length field. A
  // sequence holding one single-byte integer has length 3 and adds 5 to its parent.
  if (top_ >= 0) stack_[top_]->AddLength(closed->GetSize());
  return ZEL_OK;
}

// Takes ownership in every case, deleting the field if it cannot be stored. A null field means its
// allocation failed, so the Add methods can pass the result of new straight in.
ZelStatus cZelApduBuilder::Append(cZelField* field) {
  if (!field) return ZEL_MEMORY_ALLOCATION_FAILED;
  ZelStatus status = fields_.Add(field);
  if (status != ZEL_OK) {
    delete field;
    return status;
  }
  // With no entry open the field would be stored but counted nowhere, so StartOp must come first.
  if (top_ >= 0) stack_[top_]->AddLength(field->GetSize());
  return ZEL_OK;
}

ZelStatus cZelApduBuilder::AddString(uint8_t n, const char* text, int32_t count) {
  // A higher number would spill into the tag's other bits: 32 sets 0x20, which marks a constructed
  // field.
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Append(new (std::nothrow) cZelFieldString(ZEL_TAG_CONTEXT | n, text, count));
}

ZelStatus cZelApduBuilder::AddInt(uint8_t n, int32_t value) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Append(new (std::nothrow) cZelFieldInt(ZEL_TAG_CONTEXT | n, value));
}

ZelStatus cZelApduBuilder::AddUInt(uint8_t n, uint32_t value) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Append(new (std::nothrow) cZelFieldUInt(ZEL_TAG_CONTEXT | n, value));
}

ZelStatus cZelApduBuilder::AddBits(uint8_t n, uint32_t value) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Append(new (std::nothrow) cZelFieldBits(ZEL_TAG_CONTEXT | n, value));
}

ZelStatus cZelApduBuilder::AddBcd(uint8_t n, const char* digits, int32_t count) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Append(new (std::nothrow) cZelFieldBcd(ZEL_TAG_CONTEXT | n, digits, count));
}

ZelStatus cZelApduBuilder::AddBinary(uint8_t n, const void* data, int32_t length) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  // Clamped here as well as in WriteBinary, so the length added to the parent matches what is
  // written.
  return Append(new (std::nothrow) cZelFieldBinary(ZEL_TAG_CONTEXT | n, data, length < 0 ? 0 : length));
}

// Entries are closed down to the operation's own, which stays open at the bottom of the stack. The
// fields remain after sending, until Clear or StartOp.
ZelStatus cZelApduBuilder::Send(cZelApdu& apdu) {
  while (top_ > 0) Close();
  // Drops what was left unread of an earlier APDU before the new exchange starts.
  apdu.Flush();
  auto* op = static_cast<cZelField*>(fields_.GetAt(0));
  if (!op) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  ZelStatus status = apdu.WriteInvokeHeader(static_cast<uint8_t>(op->GetTag()), op->GetLength());
  if (status != ZEL_OK) return status;
  for (int16_t i = 1; i < fields_.GetCount(); ++i) {
    status = static_cast<cZelField*>(fields_.GetAt(i))->Write(apdu);
    if (status != ZEL_OK) return status;
  }
  // The fields were written without an end mark, so an empty write ends the message.
  int32_t end = apdu.Write(nullptr, 0, 1.0f, 1);
  return end < 0 ? static_cast<ZelStatus>(end) : ZelStatus{ZEL_OK};
}
