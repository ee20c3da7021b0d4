// The APDU layer: reads and writes remote-operation APDUs and their tagged fields, and builds Invokes.
#pragma once
#include <cstdint>

#include "link/zellayer.h"
#include "data/zelobject.h"
#include "data/zelstatus.h"

class cZelFile;

// APDU types.
enum ZelApduType : int32_t {
  ZEL_APDU_NONE = -1,
  ZEL_APDU_INVOKE = 0xA1,
  ZEL_APDU_RESULT = 0xA2,
  ZEL_APDU_ERROR = 0xA3,
  ZEL_APDU_REJECT = 0xA4,
};

// Tag bytes.
constexpr uint8_t ZEL_TAG_INTEGER = 0x02;     // universal integer (error values only)
constexpr uint8_t ZEL_TAG_SEQ = 0x30;         // universal sequence
constexpr uint8_t ZEL_TAG_CONTEXT = 0x80;     // | n: primitive field [n]
constexpr uint8_t ZEL_TAG_CONSTRUCTED = 0x20;  // set in every constructed tag
constexpr uint8_t ZEL_TAG_CONTEXT_SEQ = 0xA0;  // | n: constructed field [n] {...}
constexpr int32_t ZEL_TAG_MAX = 31;

// Nesting levels of the reader and open entries of the builder.
constexpr int32_t ZEL_APDU_MAX_DEPTH = 100;
// Time-out of the layer's own reads and writes, in seconds.
constexpr float ZEL_APDU_SECONDS = 600.0f;

class cZelApdu : public cZelLayer {
 public:
  explicit cZelApdu(cZelLayer* lower) : cZelLayer(lower) {}

  // Only from the closed state (else -6): resets the reader, then connects the layer below.
  ZelStatus Connect() override;
  ZelStatus Answer() override;
  // From an open state (else -6).
  ZelStatus Disconnect() override;
  // Forgets the unread rest of the current APDU and flushes the layer below.
  ZelStatus Flush() override;
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  // Never reads past the current APDU; with tracking, never past the innermost level (-10 once it is
  // exhausted).
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  int32_t LayerNumber() override { return ZEL_LAYER_APDU; }

  // Reading. Every length read from the wire is checked against what is left before anything is read
  // or allocated for it.
  //
  // Skips what is left of the previous APDU and reads the next header: -40 bad type or invoke ID, -43 bad
  // length or Result body, -45 long length of more than 4 bytes, -23 when no APDU arrives.
  ZelStatus BeginApdu();
  // The next field's tag and length (or the pushed-back ones). -53 tag missing, -51 length missing, longer
  // than 5 bytes or longer than what is left; -100 when a constructed field would open level 101.
  ZelStatus ReadFieldHeader(uint16_t* tag, uint32_t* length);
  // Pushes back the header last read; -101 when one is pushed back already.
  ZelStatus UnreadField();
  // Closes the innermost level, skipping what is left of it; -100 (tracking) when none is open.
  ZelStatus EndLevel();
  // Reads and drops all that is left of the current APDU, open levels and all, within one answer wait:
  // 0, or -23 when the time runs out or nothing comes, -5 on cancel, or the failure of the layer below.
  ZelStatus SkipRest();
  // Exactly n bytes (-70 when fewer come).
  ZelStatus ReadBytes(void* buffer, int32_t n);
  // n bytes and a terminator: buffer holds n + 1 (-72 when fewer come).
  ZelStatus ReadString(char* buffer, int32_t n);
  // One byte, stored as 1 when nonzero (-70).
  ZelStatus ReadBool(uint8_t* value);
  // n packed bytes into up to 2n digits and a terminator; a final 0xF half is dropped. textSize is the
  // size of text: -51 when 2n + 1 does not fit, -74 when fewer bytes come.
  ZelStatus ReadBcd(char* text, int32_t textSize, int32_t n);
  // n 0: the empty set; n outside 2..5 gives -2; -78 when fewer come or the padding count is above 7.
  ZelStatus ReadBits(uint32_t* value, int32_t n);
  // n 0 gives 0; n above 4 gives -2; -76 when fewer come.
  ZelStatus ReadInt(int32_t* value, int32_t n);
  ZelStatus ReadUInt(uint32_t* value, int32_t n);

  // Writing (600 s, no end of message). A failure of the layer below is returned unchanged; the codes
  // given are for a write that took fewer bytes.
  ZelStatus WriteTagLength(uint8_t tag, uint32_t length);  // -54 tag, -52 length
  ZelStatus WriteApduHeader(uint8_t type, int32_t length);  // -42 type, -44 length
  ZelStatus WriteInvokeId(uint16_t id);                     // -42
  // Records op as the operation code and writes the Invoke header for an argument of argumentLength.
  ZelStatus WriteInvokeHeader(uint8_t op, int32_t argumentLength);
  // A whole Reject APDU, ending the message.
  ZelStatus WriteReject(uint8_t tag, uint8_t code);
  ZelStatus WriteBinary(uint8_t tag, const void* data, int32_t length);  // -71
  // length bytes of file from offset, in chunks of at most 1024 bytes; -82 when the file is shorter.
  ZelStatus WriteFileBinary(uint8_t tag, cZelFile* file, int32_t length, uint32_t offset);
  // count below 0 means strlen (-75).
  ZelStatus WriteBcd(uint8_t tag, const char* digits, int32_t count);
  ZelStatus WriteInt(uint8_t tag, int32_t value);    // -77
  ZelStatus WriteUInt(uint8_t tag, uint32_t value);  // -77
  ZelStatus WriteBits(uint8_t tag, uint32_t value);  // -79

  // The current APDU, for the engine and the decoders.
  int32_t GetType() const { return type_; }
  int32_t GetOpCode() const { return opCode_; }
  uint16_t GetInvokeId() const { return invokeId_; }
  void SetInvokeId(uint16_t id) { invokeId_ = id; }
  int32_t GetBodyLength() const { return bodyLength_; }
  int32_t GetRemaining() const { return remaining_; }
  // Bytes a reader may still take: what is left of the innermost level (when tracking) and of the APDU.
  int32_t GetLeft() const;
  int16_t GetDepth() const { return depth_; }
  bool GetTracking() const { return tracking_; }
  void SetTracking(bool on) { tracking_ = on; }

  // Value encodings, for the builder's length arithmetic.
  static int32_t IntLength(int32_t value);
  static int32_t UIntLength(uint32_t value);
  static int32_t BitsLength(uint32_t value);
  static int32_t FieldLengthSize(uint32_t length);  // bytes of a base-128 field length

 private:
  void ResetReader();
  // Connect and Answer: opens the layer below in the calling or the answering role.
  ZelStatus Open(bool answering);
  ZelStatus Put(const void* data, int32_t length, ZelStatus shortCode, float seconds = ZEL_APDU_SECONDS,
                int32_t endOfMessage = 0);
  ZelStatus Take(void* buffer, int32_t n, ZelStatus shortCode);
  // n big-endian bytes (0 to 4), sign-extended when isSigned.
  ZelStatus ReadNumber(uint32_t* value, int32_t n, bool isSigned);
  // The low n bytes of value, big-endian.
  ZelStatus WriteNumber(uint8_t tag, uint32_t value, int32_t n);
  ZelStatus ReadApduLength(uint32_t* value);
  ZelStatus Skip(int32_t n);
  ZelStatus OpenLevel(uint32_t length);

  int32_t type_ = ZEL_APDU_NONE;
  int32_t opCode_ = 0;
  int32_t bodyLength_ = 0;
  int32_t remaining_ = 0;
  int32_t trailing_ = 0;  // bytes of the APDU after an inner Result sequence, skipped with the rest
  uint16_t invokeId_ = 0;
  bool pushedBack_ = false;
  uint16_t pushedTag_ = 0;
  uint32_t pushedLength_ = 0;
  uint16_t lastTag_ = 0;
  uint32_t lastLength_ = 0;
  bool tracking_ = false;
  int32_t levelLength_[ZEL_APDU_MAX_DEPTH] = {};
  int32_t levelConsumed_[ZEL_APDU_MAX_DEPTH] = {};
  int16_t depth_ = -1;
};

// One outgoing field.
class cZelField {
 public:
  cZelField(uint16_t tag, int32_t length) : tag_(tag), length_(length) {}
  virtual ~cZelField() = default;
  virtual uint16_t GetTag() const { return tag_; }
  virtual int32_t GetLength() const { return length_; }
  virtual void SetLength(int32_t length) { length_ = length; }
  virtual ZelStatus Write(cZelApdu& apdu) = 0;
  // Bytes of the whole field: tag, length, value.
  int32_t GetSize() const;

 protected:
  uint16_t tag_;
  int32_t length_;
};

// A constructed field: only its header is written, its contents are the fields that follow.
class cZelFieldSeq : public cZelField {
 public:
  explicit cZelFieldSeq(uint16_t tag) : cZelField(tag, 0) {}
  ZelStatus Write(cZelApdu& apdu) override;
  virtual void AddLength(int32_t n) { length_ += n; }
};

// Raw bytes from the caller's memory (not copied: they must outlive the send).
class cZelFieldBinary : public cZelField {
 public:
  cZelFieldBinary(uint16_t tag, const void* data, int32_t length) : cZelField(tag, length), data_(data) {}
  ZelStatus Write(cZelApdu& apdu) override;

 private:
  const void* data_;
};

// Bytes of a file, read at send time. Owns its file object.
class cZelFieldFile : public cZelField {
 public:
  cZelFieldFile(uint16_t tag, cZelFile* file, int32_t length, uint32_t offset);
  ~cZelFieldFile() override;
  cZelFieldFile(const cZelFieldFile&) = delete;
  cZelFieldFile& operator=(const cZelFieldFile&) = delete;
  ZelStatus Write(cZelApdu& apdu) override;

 private:
  cZelFile* file_;
  uint32_t offset_;
};

// Text from the caller's memory; a negative count means strlen (0 for nullptr).
class cZelFieldString : public cZelField {
 public:
  cZelFieldString(uint16_t tag, const char* text, int32_t count);
  ZelStatus Write(cZelApdu& apdu) override;

 private:
  const char* text_;
};

// A number kept by value, sized and written by the cZelApdu functions of its encoding.
template <typename T, int32_t (*Length)(T), ZelStatus (cZelApdu::*Put)(uint8_t, T)>
class cZelFieldNumber : public cZelField {
 public:
  cZelFieldNumber(uint16_t tag, T value) : cZelField(tag, Length(value)), value_(value) {}
  ZelStatus Write(cZelApdu& apdu) override { return (apdu.*Put)(static_cast<uint8_t>(tag_), value_); }

 private:
  T value_;
};

using cZelFieldInt = cZelFieldNumber<int32_t, &cZelApdu::IntLength, &cZelApdu::WriteInt>;
using cZelFieldUInt = cZelFieldNumber<uint32_t, &cZelApdu::UIntLength, &cZelApdu::WriteUInt>;
using cZelFieldBits = cZelFieldNumber<uint32_t, &cZelApdu::BitsLength, &cZelApdu::WriteBits>;

// Digits from the caller's memory; a negative count means strlen.
class cZelFieldBcd : public cZelField {
 public:
  cZelFieldBcd(uint16_t tag, const char* digits, int32_t count);
  ZelStatus Write(cZelApdu& apdu) override;

 private:
  const char* digits_;
  int32_t count_;
};

// Collects the fields of one outgoing Invoke, works out every length and writes it.
class cZelApduBuilder {
 public:
  cZelApduBuilder();
  ~cZelApduBuilder() { Clear(); }
  cZelApduBuilder(const cZelApduBuilder&) = delete;
  cZelApduBuilder& operator=(const cZelApduBuilder&) = delete;

  // Empties the builder and opens the operation's entry (never written: its tag is the operation code,
  // its length the argument length).
  ZelStatus StartOp(uint8_t op);
  ZelStatus OpenSeq();
  ZelStatus OpenContext(uint8_t n);  // -2 for n above 31
  // Closes the innermost open entry; -100 when none is open.
  ZelStatus Close();
  // Each appends one primitive field [n]; -2 for n above 31, -4 when memory runs out. Strings, digits and
  // bytes are not copied.
  ZelStatus AddString(uint8_t n, const char* text, int32_t count = -1);
  ZelStatus AddInt(uint8_t n, int32_t value);
  ZelStatus AddUInt(uint8_t n, uint32_t value);
  ZelStatus AddBits(uint8_t n, uint32_t value);
  ZelStatus AddBcd(uint8_t n, const char* digits, int32_t count = -1);
  ZelStatus AddBinary(uint8_t n, const void* data, int32_t length);
  ZelStatus AddFile(uint8_t n, const char* path, int32_t length, uint32_t offset);
  // Writes the collected fields as one Invoke, ending the message. Entries still open are closed first.
  ZelStatus Send(cZelApdu& apdu);
  // Deletes every entry and empties the stack.
  void Clear();

  int16_t GetFieldCount() const { return fields_.GetCount(); }

 private:
  ZelStatus Open(uint16_t tag);
  ZelStatus Append(cZelField* field);

  cZelPtrArray fields_;  // owned cZelField*, in write order
  cZelFieldSeq* stack_[ZEL_APDU_MAX_DEPTH] = {};
  int32_t top_ = -1;
};
