/*
 * Sends part of a file as the value of one tagged field without loading it whole. AddFile appends
 * a field that owns a file handle; that field's Write later passes the handle to WriteFileBinary,
 * which copies the range in chunks. The content is read at write time, so the file must still hold
 * the announced bytes then.
 */
#include <new>

#include "codec/zelapdu.h"
#include "data/zelfile.h"

namespace {

constexpr int32_t kFileChunk = 1024;

}  // namespace

ZelStatus cZelApdu::WriteFileBinary(uint8_t tag, cZelFile* file, int32_t length, uint32_t offset) {
  if (length < 0) length = 0;
  // The header announces the length before a byte of the file is read, so a file that ends early
  // makes the write fail rather than shorten the field.
  ZelStatus status = WriteTagLength(tag, static_cast<uint32_t>(length));
  if (status != ZEL_OK || length == 0) return status;
  int32_t size = length < kFileChunk ? length : kFileChunk;
  // When memory is short the chunk halves until an allocation works: 1024, 512, 256 and so on down
  // to 1; at 0 it gives up.
  uint8_t* buffer = nullptr;
  while (size > 0 && !(buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)])) size /= 2;
  if (!buffer) return ZEL_MEMORY_ALLOCATION_FAILED;
  status = file ? file->Open('r') : ZelStatus{ZEL_NOT_INITIALIZED};
  if (status == ZEL_OK) {
    file->Seek(static_cast<int32_t>(offset));
    for (int32_t left = length; left > 0 && status == ZEL_OK;) {
      int32_t chunk = left < size ? left : size;
      int16_t got = file->Read(buffer, static_cast<uint16_t>(chunk), 1);
      if (got < 0) {
        status = got;
      } else if (got < chunk) {
        status = ZEL_FILE_READ_EOF;
      } else {
        status = Put(buffer, chunk, ZEL_WRITING_BINARY_DATA);
        left -= chunk;
      }
    }
    file->Close();
  }
  delete[] buffer;
  return status;
}

cZelFieldFile::cZelFieldFile(uint16_t tag, cZelFile* file, int32_t length, uint32_t offset)
    : cZelField(tag, length < 0 ? 0 : length), file_(file), offset_(offset) {}

cZelFieldFile::~cZelFieldFile() { delete file_; }

ZelStatus cZelFieldFile::Write(cZelApdu& apdu) {
  return apdu.WriteFileBinary(static_cast<uint8_t>(tag_), file_, length_, offset_);
}

ZelStatus cZelApduBuilder::AddFile(uint8_t n, const char* path, int32_t length, uint32_t offset) {
  if (n > ZEL_TAG_MAX) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  auto* file = new (std::nothrow) cZelFile(path, 'r');
  if (!file) return ZEL_MEMORY_ALLOCATION_FAILED;
  if (!file->IsValid()) {
    delete file;
    return ZelLastError;
  }
  auto* field = new (std::nothrow) cZelFieldFile(ZEL_TAG_CONTEXT | n, file, length, offset);
  if (!field) {
    // No field owns the handle yet, so it is freed here.
    delete file;
    return ZEL_MEMORY_ALLOCATION_FAILED;
  }
  return Append(field);
}
