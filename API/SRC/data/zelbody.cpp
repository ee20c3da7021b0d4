/*
 * Keeps the content of a body part in memory or in a file and moves it to and from tagged fields.
 * A set File means the content lives there from FileOffset on; otherwise Buffer holds it, and Size
 * counts its bytes in both cases. Writes meet in Put, which lets Reserve grow the buffer or spill
 * it to a temporary file. HoldCount keeps that file open between calls, which DecodeBody relies on
 * while it appends the pieces it receives.
 */
#include "data/zelbody.h"

#include <cstring>
#include <memory>
#include <new>

#include "codec/zelapdu.h"
#include "codec/zelfieldreader.h"
#include "data/zelmessage.h"

// The pointers start out null, so CopyFrom can fill them with nothing to free.
cZelBody::cZelBody(const cZelBody& other) : cZelObject(other), Kind(other.Kind), Role(other.Role) { CopyFrom(other); }

cZelBody::~cZelBody() { FreeContent(); }

// Leaves Size as it was; a caller that keeps the body has to set it again.
void cZelBody::FreeContent() {
  delete[] Buffer;
  Buffer = nullptr;
  delete File;
  File = nullptr;
}

cZelBody* cZelBody::Clone() const {
  return ZelCopyOf(*this);
}

void cZelBody::Assign(const cZelBody& other) {
  if (this == &other) return;
  FreeContent();
  CopyFrom(other);
}

// Overwrites the pointers without freeing them, so existing content has to go through FreeContent
// first, as in Assign.
void cZelBody::CopyFrom(const cZelBody& other) {
  Kind = other.Kind;
  Role = other.Role;
  Size = other.Size;
  Attributes = other.Attributes;
  FileOffset = other.FileOffset;
  HoldCount = other.HoldCount;
  Buffer = nullptr;
  File = ZelCloneOrNull(other.File);
  // Only memory content is copied; file content is shared through the handle.
  if (other.Buffer && other.Size > 0) {
    // The spare byte holds a zero, so copied text stays terminated although Size does not count
    // it.
    Buffer = new (std::nothrow) uint8_t[static_cast<size_t>(other.Size) + 1];
    if (Buffer) {
      std::memcpy(Buffer, other.Buffer, static_cast<size_t>(other.Size));
      Buffer[other.Size] = 0;
    } else {
      Size = 0;
    }
  }
}

void cZelBody::Release() {
  if (HoldCount > 0) --HoldCount;
  if (File && File->IsOpen()) File->Close();
}

ZelStatus cZelBody::SpillToFile() {
  if (File) return 0;
  auto* file = new (std::nothrow) cZelFile(nullptr, 'w');
  if (!file || !file->IsValid()) {
    delete file;
    return file ? ZelLastError : ZelStatus{ZEL_MEMORY_ALLOCATION_FAILED};
  }
  if (Buffer && Size >= 1) {
    ZelStatus s = file->Open('w');
    if (s == 0) s = file->Write(Buffer, static_cast<uint16_t>(Size), 1);
    if (s < 0) {
      delete file;
      return s;
    }
    if (HoldCount == 0) file->Close();
    // Memory is given up only after the write succeeded, so a failed spill leaves the content
    // where it was.
    delete[] Buffer;
    Buffer = nullptr;
  }
  File = file;
  FileOffset = 0;
  return 0;
}

ZelStatus cZelBody::Reserve(int32_t n) {
  if (n < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (n <= Size || File) return 0;
  if (n > kZelBodyMemoryLimit) SpillToFile();  // a failed spill grows in memory
  if (File) return 0;
  auto* grown = new (std::nothrow) uint8_t[static_cast<size_t>(n)];
  if (!grown) return ZEL_MEMORY_ALLOCATION_FAILED;
  std::memset(grown, 0, static_cast<size_t>(n));
  if (Buffer && Size > 0) std::memcpy(grown, Buffer, static_cast<size_t>(Size));
  delete[] Buffer;
  Buffer = grown;
  Size = n;
  return 0;
}

int32_t cZelBody::Put(const void* data, int32_t len, int32_t offset, bool text) {
  if (!data || len == 0) return 0;
  if (offset < 0 || len < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  // Sizes are 32-bit; content beyond that range is refused rather than wrapped.
  if (static_cast<int64_t>(offset) + len + 1 > INT32_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  int32_t end = offset + len;
  bool extended = false;
  const int32_t oldSize = Size;
  // Text needs one byte more than it counts. In an empty body 1023 characters ask for 1024 bytes
  // and stay in memory, while 1024 ask for 1025 and go to a file; 1024 raw bytes still fit in
  // memory.
  if (text ? end >= Size : end > Size) {
    ZelStatus s = Reserve(text ? end + 1 : end);
    if (s < 0) return s;
    extended = true;
  }
  // Tested after Reserve, which may just have moved the content to a file.
  if (File) {
    bool openedHere = false;
    if (!File->IsOpen()) {
      ZelStatus s = File->Open('w');
      if (s < 0) return s;
      openedHere = true;
    }
    ZelStatus s = 0;
    if (File->Seek(static_cast<int32_t>(FileOffset) + offset) < 0) s = ZEL_FILE_WRITE;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int32_t done = 0; s == 0 && done < len;) {
      // cZelFile::Write takes a 16-bit count, so 100000 bytes go as 65535 and 34465.
      int32_t piece = len - done > 0xFFFF ? 0xFFFF : len - done;
      s = File->Write(p + done, static_cast<uint16_t>(piece), 1);
      done += piece;
    }
    if (openedHere && HoldCount == 0) File->Close();
    if (s == 0 && end > Size) Size = end;
    if (s == 0 && end > oldSize && Size < end) Size = end;
    return s;
  }
  std::memcpy(Buffer + offset, data, static_cast<size_t>(len));
  if (extended) {
    // Reserve set Size to the whole block; this takes the terminator out again. Five characters in
    // an empty body allocate 6 bytes and leave Size at 5.
    Size = end;
    if (text) Buffer[end] = 0;
  }
  return len;
}

int32_t cZelBody::WriteText(const char* text, int32_t len, int32_t offset) {
  if (!text || len == 0) return 0;
  if (offset < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (len == -1) {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT32_MAX - 1)) return ZEL_ILLEGAL_ARGUMENT_VALUE;
    len = static_cast<int32_t>(n);
  }
  return Put(text, len, offset, true);
}

int32_t cZelBody::Write(const void* data, int32_t len, int32_t offset) {
  if (len < 0 || offset < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  return Put(data, len, offset, false);
}

int32_t cZelBody::Read(void* buf, int32_t len, int32_t offset) {
  if (offset < 0 || len < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (offset >= Size) return 0;
  int32_t n = Size - offset < len ? Size - offset : len;
  if (!File) {
    if (!Buffer) return 0;
    std::memcpy(buf, Buffer + offset, static_cast<size_t>(n));
    return n;
  }
  bool openedHere = false;
  if (!File->IsOpen()) {
    ZelStatus s = File->Open('r');
    if (s < 0) return s;
    openedHere = true;
  }
  int32_t result = n;
  if (File->Seek(static_cast<int32_t>(FileOffset) + offset) < 0) result = ZEL_FILE_READ;
  auto* p = static_cast<uint8_t*>(buf);
  for (int32_t done = 0; result >= 0 && done < n;) {
    // cZelFile::Read returns its count as int16_t, so a piece above 32767 would look like an
    // error; 40000 bytes are read as 32767 and 7233.
    int32_t piece = n - done > 0x7FFF ? 0x7FFF : n - done;
    int16_t r = File->Read(p + done, static_cast<uint16_t>(piece), 1);
    if (r < 0) result = r;
    done += piece;
  }
  if (openedHere && HoldCount == 0) File->Close();
  return result;
}

ZelStatus cZelBody::AttachFile(const char* path, int32_t size, uint32_t offset) {
  // The old content goes first, so a failed attach leaves an empty body.
  FreeContent();
  FileOffset = offset;
  Size = 0;
  auto* file = new (std::nothrow) cZelFile(path, 'r');
  if (!file || !file->IsValid()) {
    delete file;
    return file ? ZelLastError : ZelStatus{ZEL_MEMORY_ALLOCATION_FAILED};
  }
  File = file;
  if (size < 0) {
    bool openedHere = !File->IsOpen();
    ZelStatus s = openedHere ? File->Open('r') : 0;
    if (s < 0) return s;
    int32_t whole = File->Length();
    Size = whole < 0 ? 0 : whole;
    if (openedHere && HoldCount == 0) File->Close();
  } else {
    // The file is not opened here, so a path that does not exist shows up only when the content is
    // first used.
    Size = size;
  }
  return 0;
}

ZelStatus EncodeBody(cZelApduBuilder& builder, const cZelBody& body) {
  ZelStatus s = 0;
  // A text kind, a zero role and zero attributes are omitted; DecodeBody assumes the same values
  // for missing fields.
  if (body.Kind != ZEL_BODY_TEXT && (s = builder.AddInt(0, static_cast<int32_t>(body.Kind))) < 0) return s;
  if (body.Role != 0 && (s = builder.AddInt(1, static_cast<int32_t>(body.Role))) < 0) return s;
  if (body.Attributes != 0 && (s = builder.AddUInt(3, body.Attributes)) < 0) return s;
  // AddFile makes its own handle from the path; for a temporary file cZelFile finds the live
  // descriptor under that name.
  if (body.File) return builder.AddFile(9, body.File->GetPath(), body.Size, body.FileOffset);
  return builder.AddBinary(9, body.Buffer, body.Buffer ? body.Size : 0);
}

ZelStatus EncodeBodyList(cZelApduBuilder& builder, const cZelMessageEx& message) {
  if (message.Bodies.GetCount() == 0) return 0;
  builder.OpenSeq();
  for (int16_t i = 0; i < message.Bodies.GetCount(); ++i) {
    auto* body = dynamic_cast<const cZelBody*>(message.Bodies.GetAt(i));
    if (!body) continue;
    builder.OpenSeq();
    ZelStatus s = EncodeBody(builder, *body);
    if (s < 0) return s;
    builder.Close();
  }
  return builder.Close();
}

namespace {

// Time a piece of body data may take to arrive.
constexpr float kBodyPieceSeconds = 120.0f;

cZelBody* Fail(cZelBody* body, ZelStatus s) {
  delete body;
  ZelLastError = s;
  return nullptr;
}

}  // namespace

cZelBody* DecodeBody(cZelFieldReader& in) {
  auto* body = new (std::nothrow) cZelBody(0, 0);
  if (!body) {
    ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
    return nullptr;
  }
  // cZelFile grants write mode to the first opening of a temporary file and read mode to later
  // ones, so the file has to stay open from the first piece to the last.
  body->Hold();
  auto done = [&]() {
    body->Release();
    return body;
  };
  // Only a body whose first field is another one is text by default; an empty body keeps kind 0.
  int32_t v = 0;
  // An absent field leaves its header for the next test, so the fields must be tried in ascending
  // order. With only 3 and 9 present, the tests for 0, 1 and 2 each meet the header of 3 and push
  // it back.
  ZelStatus s = in.ReadIntField(0, &v, true);
  if (s == 0) body->Kind = static_cast<uint32_t>(v);
  else if (s == ZEL_BAD_FIELD_TYPE) body->Kind = ZEL_BODY_TEXT;
  else if (s == ZEL_NO_MORE_DATA) return done();
  else return Fail(body, s);

  s = in.ReadIntField(1, &v, true);
  if (s == 0) body->Role = static_cast<uint32_t>(v);
  else if (s == ZEL_NO_MORE_DATA) return done();
  else if (s != ZEL_BAD_FIELD_TYPE) return Fail(body, s);

  s = in.ReadIntField(2, &v, true);
  if (s == ZEL_NO_MORE_DATA) return done();
  if (s < 0 && s != ZEL_BAD_FIELD_TYPE) return Fail(body, s);

  uint32_t u = 0;
  s = in.ReadUIntField(3, &u, true);
  if (s == 0) body->Attributes = u;
  else if (s == ZEL_NO_MORE_DATA) return done();
  else if (s != ZEL_BAD_FIELD_TYPE) return Fail(body, s);

  uint32_t length = 0;
  s = in.ExpectPrimitive(9, &length, true);
  if (s == ZEL_NO_MORE_DATA || s == ZEL_BAD_FIELD_TYPE) return done();
  if (s < 0) return Fail(body, s);
  // The value must fit in what is left of the APDU.
  if (static_cast<int64_t>(length) > in.Apdu().GetLeft() || length > static_cast<uint32_t>(INT32_MAX - 1)) {
    in.SendReject(0x80, 2);
    return Fail(body, ZEL_READING_FIELD_LENGTH);
  }
  uint8_t piece[kZelBodyMemoryLimit];
  int32_t offset = 0;
  int32_t left = static_cast<int32_t>(length);
  while (left > 0) {
    int32_t want = left < static_cast<int32_t>(sizeof piece) ? left : static_cast<int32_t>(sizeof piece);
    int32_t got = in.Apdu().Read(piece, want, kBodyPieceSeconds);
    // A read that brings nothing within its time ends the body instead of being repeated forever.
    if (got == 0) got = ZEL_READING_BINARY_DATA;
    if (got < 0) {
      in.SendReject(0x80, 2);
      return Fail(body, static_cast<ZelStatus>(got));
    }
    // WriteText gives 0 once the content is in a file, so progress is counted by got and not by w.
    int32_t w = body->WriteText(reinterpret_cast<const char*>(piece), got, offset);
    if (w < 0) return Fail(body, static_cast<ZelStatus>(w));
    offset += got;
    left -= got;
  }
  return done();
}

// Both pointers must be null or own a body on entry, since a later part of the same group deletes
// the earlier one. On failure the parts found so far stay with the caller.
ZelStatus DecodeBodyParts(cZelFieldReader& in, cZelBody*& textPart, cZelBody*& otherPart) {
  for (;;) {
    uint32_t length = 0;
    ZelStatus s = in.ExpectSeq(true, &length);
    if (s == ZEL_NO_MORE_DATA) return 0;
    if (s < 0) return s;
    cZelBody* body = DecodeBody(in);
    if (!body) return ZelLastError;
    if (body->Kind == ZEL_BODY_TEXT) {
      delete textPart;
      textPart = body;
    } else if (body->Kind == ZEL_BODY_OTHER11 || body->Kind == ZEL_BODY_OTHER1A) {
      delete otherPart;
      otherPart = body;
    } else {
      delete body;
    }
    // DecodeBody may return before the sequence is used up; the rest is skipped so that the next
    // part can be found.
    in.Apdu().EndLevel();
  }
}
