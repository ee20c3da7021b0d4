// A body part of a message: content in memory up to 1024 bytes, beyond that in a private temporary file.
#pragma once
#include <cstdint>

#include "data/zelfile.h"
#include "data/zelobject.h"
#include "data/zelstatus.h"

class cZelApduBuilder;
class cZelFieldReader;
class cZelMessageEx;

enum ZelBodyKind : uint32_t {
  ZEL_BODY_OTHER11 = 0x11,
  ZEL_BODY_TEXT = 0x12,
  ZEL_BODY_BINARY = 0x14,
  ZEL_BODY_OTHER1A = 0x1A,
};

// Content larger than this moves to a temporary file.
constexpr int32_t kZelBodyMemoryLimit = 1024;

class cZelBody : public cZelObject {
 public:
  explicit cZelBody(uint32_t kind = ZEL_BODY_TEXT, uint32_t role = 0) : Kind(kind), Role(role) {}
  cZelBody(const cZelBody& other);
  cZelBody& operator=(const cZelBody& other) {
    Assign(other);
    return *this;
  }
  ~cZelBody() override;

  cZelBody* Clone() const override;
  virtual void Assign(const cZelBody& other);
  // Copies min(len, Size - offset) bytes from offset; the count, or a negative file status.
  virtual int32_t Read(void* buf, int32_t len, int32_t offset);
  // Writes len bytes of text at offset (-1: strlen); the count for memory content, 0 for file content.
  virtual int32_t WriteText(const char* text, int32_t len, int32_t offset);
  // Raw bytes, without the terminating NUL of text.
  virtual int32_t Write(const void* data, int32_t len, int32_t offset);
  // The content becomes the file at path from offset; size -1 means the whole file.
  virtual ZelStatus AttachFile(const char* path, int32_t size, uint32_t offset);
  virtual void CopyFrom(const cZelBody& other);

  // Keeps the backing file open across several reads or writes.
  void Hold() { ++HoldCount; }
  void Release();
  bool InFile() const { return File != nullptr; }

  uint32_t Kind;
  uint32_t Role;
  int32_t Size = 0;
  uint32_t Attributes = 0;
  uint8_t* Buffer = nullptr;
  cZelFile* File = nullptr;
  uint32_t FileOffset = 0;
  uint16_t HoldCount = 0;

 private:
  ZelStatus Reserve(int32_t n);
  ZelStatus SpillToFile();
  int32_t Put(const void* data, int32_t len, int32_t offset, bool text);
  void FreeContent();
};

// The body fields, inside a SEQ opened by the caller.
ZelStatus EncodeBody(cZelApduBuilder& builder, const cZelBody& body);
// SEQ { SEQ {body fields} ... } when the message has bodies; nothing otherwise.
ZelStatus EncodeBodyList(cZelApduBuilder& builder, const cZelMessageEx& message);
// Inside an opened SEQ; caller owns the result, NULL with ZelLastError.
cZelBody* DecodeBody(cZelFieldReader& in);
// The body list of a message's [13] and [14]: kind 0x12 replaces textPart, 0x11 or 0x1A otherPart.
ZelStatus DecodeBodyParts(cZelFieldReader& in, cZelBody*& textPart, cZelBody*& otherPart);
