// File-sourced binary fields: body content that lives in a file, read when the APDU is written.
#include <algorithm>
#include <memory>
#include <new>

#include "zelapdu.h"
#include "zelfile.h"

namespace {
constexpr int32_t kFileChunk = 1024;
}

// The field takes over file: the destructor deletes it, so nobody else may free it once a field
// holds it.
cZelFieldFile::cZelFieldFile(uint16_t tag, cZelFile* file, int32_t length, uint32_t offset)
    : cZelField(tag, length), file_(file), offset_(offset) {}

cZelFieldFile::~cZelFieldFile() { delete file_; }

// Nothing is read until this point, so the file must still hold the wanted range when the APDU is
// written, not just when the field was added.
ZelStatus cZelFieldFile::Write(cZelApdu& apdu) {
  return apdu.WriteFileBinary(static_cast<uint8_t>(tag_), file_, length_, offset_);
}

// The file object passes from this function to the field. Until a field exists, each failure path
// has to delete it here.
ZelStatus cZelApduBuilder::AddFile(uint8_t n, const char* path, int32_t length, uint32_t offset) {
  auto* file = new (std::nothrow) cZelFile(path, 'r');
  if (!file) return ZEL_MEMORY_ALLOCATION_FAILED;
  if (!file->IsValid()) {
    delete file;
    return ZelLastError;
  }
  auto* field = new (std::nothrow) cZelFieldFile(static_cast<uint16_t>(ZEL_TAG_CONTEXT | n), file, length, offset);
  if (!field) {
    delete file;
    return ZEL_MEMORY_ALLOCATION_FAILED;
  }
  return Append(field);
}

ZelStatus cZelApdu::WriteFileBinary(uint8_t tag, cZelFile* file, int32_t length, uint32_t offset) {
  // The header announces the full length before any content is read, so the loop below must
  // deliver exactly that many bytes. A zero or negative length gives an empty field and never
  // touches the file.
  ZelStatus s = WriteTagLength(tag, length > 0 ? static_cast<uint32_t>(length) : 0);
  if (s < 0 || length <= 0) return s;
  if (!file) return ZEL_NOT_INITIALIZED;
  // A length of 2500 goes out as pieces of 1024, 1024 and 452. If 1024 bytes cannot be allocated,
  // the loop below tries 512, 256 and so on down to 1, and gives up when size reaches 0.
  int32_t size = std::min(length, kFileChunk);
  std::unique_ptr<uint8_t[]> buffer;
  while (size > 0 && !(buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]), buffer)) size /= 2;
  if (!buffer) return ZEL_MEMORY_ALLOCATION_FAILED;
  // A file that was already open stays open afterwards; only one opened here is closed here.
  bool openedHere = !file->IsOpen();
  if (openedHere && (s = file->Open('r')) < 0) return s;
  // A failed seek does not return at once: the negative status skips the loop and still reaches
  // the Close below.
  if (file->Seek(static_cast<int32_t>(offset)) < 0) s = ZEL_FILE_READ;
  for (int32_t done = 0; s >= 0 && done < length;) {
    int32_t piece = std::min(size, length - done);
    int16_t r = file->Read(buffer.get(), static_cast<uint16_t>(piece), 1);
    if (r < 0) {
      s = r;
      break;
    }
    // A short read means the file ends before the announced length, so it is an error and not a
    // normal end.
    if (r < piece) {
      s = ZEL_FILE_READ_EOF;
      break;
    }
    int32_t w = Write(buffer.get(), piece, ZEL_APDU_SECONDS, 0);
    if (w < 0) s = static_cast<ZelStatus>(w);
    else if (w < piece) s = ZEL_WRITING_BINARY_DATA;
    done += piece;
  }
  if (openedHere) file->Close();
  return s < 0 ? s : 0;
}
