/*
 * Implements the tagged values that hold error parameters and the request records that carry them.
 * ReadFrom fills a value from an APDU, Copy duplicates it, and Free releases what it owns and
 * makes it empty again. Copy overwrites its destination blindly, so records free their two values
 * before copying into them. Records also share one process-wide counter that supplies their invoke
 * IDs.
 */
#include "data/zelrecord.h"

#include <cstring>
#include <new>

#include "codec/zelapdu.h"

namespace {

// Process-wide invoke-ID counter, 1 at load.
int16_t g_nextInvokeId = 1;

// IDs run from 1 to 32767 and then start again at 1; 32768 would not fit the signed 16-bit
// counter. 0 is never drawn, and Clear uses it for a record without an ID.
uint16_t DrawInvokeId() {
  uint16_t id = static_cast<uint16_t>(g_nextInvokeId);
  g_nextInvokeId = id >= ZEL_INVOKE_ID_MAX ? int16_t{1} : static_cast<int16_t>(id + 1);
  return id;
}

// Must list the same kinds that Free deletes; ReadFrom relies on it to release an old value.
bool Owns(uint32_t kind) {
  return kind == ZEL_VALUE_TEXT || kind == ZEL_VALUE_BINARY || kind == ZEL_VALUE_ADDRESS || kind == ZEL_VALUE_BODY;
}

}  // namespace

void cZelValue::Init(cZelValue& v) {
  v.kind = ZEL_VALUE_EMPTY;
  v.value.object = nullptr;  // clears every byte of the value
  v.length = 0;
}

void cZelValue::Free(cZelValue& v) {
  switch (v.kind) {
    case ZEL_VALUE_TEXT: delete[] v.value.text; break;
    case ZEL_VALUE_BINARY: delete[] v.value.binary; break;
    case ZEL_VALUE_ADDRESS:
    case ZEL_VALUE_BODY: delete v.value.object; break;
    default: break;
  }
  // Resetting to the empty kind makes a second Free, such as the destructor's, do nothing.
  Init(v);
}

void cZelValue::Copy(cZelValue& destination, const cZelValue& source) {
  destination.kind = source.kind;
  destination.length = source.length;
  switch (source.kind) {
    case ZEL_VALUE_BOOL:
      // The boolean fills one byte of the union; clearing the pointer first zeroes the others.
      destination.value.object = nullptr;
      destination.value.boolean = source.value.boolean;
      break;
    case ZEL_VALUE_TEXT: {
      char* text = nullptr;
      if (source.value.text) {
        // The size comes from length rather than from a terminator, so zero bytes inside the text
        // survive. A length of 5 allocates 6 bytes and puts the terminator at text[5].
        text = new (std::nothrow) char[source.length + 1];
        if (text) {
          std::memcpy(text, source.value.text, source.length);
          text[source.length] = '\0';
        }
      }
      destination.value.text = text;
      if (!text) destination.length = 0;
      break;
    }
    case ZEL_VALUE_BINARY: {
      uint8_t* bytes = nullptr;
      if (source.value.binary && source.length > 0) {
        bytes = new (std::nothrow) uint8_t[source.length];
        if (bytes) std::memcpy(bytes, source.value.binary, source.length);
      }
      destination.value.binary = bytes;
      if (!bytes) destination.length = 0;
      break;
    }
    case ZEL_VALUE_ADDRESS:
    case ZEL_VALUE_BODY:
      destination.value.object = ZelCloneOrNull(source.value.object);
      break;
    default:
      destination.value.object = nullptr;
      destination.value.bits = source.value.bits;
      break;
  }
}

// The value and its kind are stored after the read has succeeded. An early return therefore leaves
// v owning nothing, and its destructor has nothing to delete.
ZelStatus cZelValue::ReadFrom(cZelValue& v, cZelApdu& apdu, uint32_t kind, uint32_t length) {
  if (Owns(v.kind)) Free(v);
  // A length above INT32_MAX would turn negative in the cast. Clamped, 3000000000 becomes
  // 2147483647 and reaches ReadInt or ReadBits as a positive number.
  auto n = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
  ZelStatus status = ZEL_OK;
  switch (kind) {
    case ZEL_VALUE_BOOL: {
      uint8_t b = 0;
      if (length != 1) return ZEL_READING_BINARY_DATA;
      status = apdu.ReadBool(&b);
      if (status != ZEL_OK) return status;
      v.value.boolean = b;
      v.length = 1;
      break;
    }
    case ZEL_VALUE_INT: {
      int32_t i = 0;
      status = apdu.ReadInt(&i, n);
      if (status != ZEL_OK) return status;
      v.value.integer = i;
      // This is the size of the stored integer, whatever its length on the wire was.
      v.length = 4;
      break;
    }
    case ZEL_VALUE_BITS: {
      uint32_t bits = 0;
      status = apdu.ReadBits(&bits, n);
      if (status != ZEL_OK) return status;
      v.value.bits = bits;
      v.length = 4;
      break;
    }
    case ZEL_VALUE_TEXT: {
      if (length > ZEL_VALUE_MAX_WIRE || n > apdu.GetLeft()) return ZEL_READING_FIELD_LENGTH;
      char* text = new (std::nothrow) char[static_cast<size_t>(n) + 1];
      if (!text) return ZEL_MEMORY_ALLOCATION_FAILED;
      status = apdu.ReadString(text, n);
      if (status != ZEL_OK) {
        delete[] text;
        return status;
      }
      v.value.text = text;
      v.length = length;
      break;
    }
    case ZEL_VALUE_BINARY: {
      if (length > ZEL_VALUE_MAX_WIRE || n > apdu.GetLeft()) return ZEL_READING_FIELD_LENGTH;
      // An empty binary value gets a one-byte block and skips the read, so it is stored with
      // length 0 and a non-null pointer.
      auto* bytes = new (std::nothrow) uint8_t[n > 0 ? static_cast<size_t>(n) : 1];
      if (!bytes) return ZEL_MEMORY_ALLOCATION_FAILED;
      status = n > 0 ? apdu.ReadBytes(bytes, n) : ZelStatus{ZEL_OK};
      if (status != ZEL_OK) {
        delete[] bytes;
        return status;
      }
      v.value.binary = bytes;
      v.length = length;
      break;
    }
    default: return ZEL_ILLEGAL_ARGUMENT_VALUE;
  }
  v.kind = kind;
  return ZEL_OK;
}

// Each record built this way uses up one ID. Copying a record draws none, since CopyFields takes
// over the source's.
cZelRecord::cZelRecord(uint32_t type) : Type(type), InvokeId(DrawInvokeId()) {}

cZelRecord::cZelRecord(const cZelRecord& other) : cZelObject(other), Type(other.Type) { CopyFields(other); }

// Both error values must own nothing on entry, because Copy would lose what they hold. A new
// record meets this; Assign frees them first.
void cZelRecord::CopyFields(const cZelRecord& other) {
  Type = other.Type;
  Outcome = other.Outcome;
  FailureSource = other.FailureSource;
  InvokeId = other.InvokeId;
  ErrorCode = other.ErrorCode;
  ErrorDetail = other.ErrorDetail;
  cZelValue::Copy(ErrorParam1, other.ErrorParam1);
  cZelValue::Copy(ErrorParam2, other.ErrorParam2);
}

cZelRecord* cZelRecord::Clone() const {
  return ZelCopyOf(*this);
}

void cZelRecord::Assign(const cZelRecord& other) {
  // Without this test, self-assignment would free the error values and then copy from them.
  if (&other == this) return;
  cZelValue::Free(ErrorParam1);
  cZelValue::Free(ErrorParam2);
  CopyFields(other);
}

void cZelRecord::Clear() {
  Outcome = ZEL_OUTCOME_NONE;
  FailureSource = ZEL_SOURCE_NONE;
  // No new ID is drawn here, and 0 is a value SetInvokeId refuses.
  InvokeId = 0;
  ErrorCode = 0;
  ErrorDetail = 0;
  cZelValue::Free(ErrorParam1);
  cZelValue::Free(ErrorParam2);
}

// Types 30 and 31 both give 9, so the operation code alone does not tell setting a profile from
// getting one.
uint32_t cZelRecord::GetOpCode() const {
  return Type == ZEL_REC_SETPROFILE || Type == ZEL_REC_GETPROFILE ? ZEL_OP_PROFILE : Type;
}

ZelStatus cZelRecord::SetInvokeId(uint16_t id) {
  if (id == 0 || id > ZEL_INVOKE_ID_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  InvokeId = id;
  // This moves the counter for the whole process: after SetInvokeId(500) the next new record draws
  // 501, and after 32767 it draws 1.
  g_nextInvokeId = id >= ZEL_INVOKE_ID_MAX ? int16_t{1} : static_cast<int16_t>(id + 1);
  return ZEL_OK;
}
