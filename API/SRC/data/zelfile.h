// Handle on a shared, reference-counted file; temporary files are unnamed on disk, mode 0600.
#pragma once
#include <cstdint>
#include <cstdio>

#include "data/zelstatus.h"

struct ZelFileState;

class cZelFile {
 public:
  // A NULL path makes a temporary file, removed from the disk as soon as it is open; its path is the
  // name under which this process reaches it. mode 'w' or 'W': the first opening creates or truncates.
  cZelFile(const char* path, char mode);
  cZelFile(const cZelFile& other);
  cZelFile& operator=(const cZelFile& other) { Assign(other); return *this; }
  virtual ~cZelFile();
  virtual cZelFile* Clone() const;
  virtual void Assign(const cZelFile& other);

  ZelStatus Open(char mode);
  void Close();
  // Moves to offset from the start; the previous position, or -1 without an open stream.
  int32_t Seek(int32_t offset);
  // count items of size bytes each.
  ZelStatus Write(const void* buf, uint16_t count, uint16_t size);
  // The number of items read when all count arrive; -82 at end of file, -81 on error.
  int16_t Read(void* buf, uint16_t count, int16_t size);
  int32_t Length();

  bool IsValid() const { return state_ != nullptr; }
  bool IsOpen() const { return openMode_ != 0; }
  const char* GetPath() const;
  bool IsTemporary() const;

 private:
  void ReleaseState();
  ZelFileState* state_ = nullptr;
  char openMode_ = 0;
};
