#include "data/zelfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "data/zelobject.h"

struct ZelFileState {
  std::string path;
  FILE* stream = nullptr;
  bool writable = false;
  char nextOpenMode = 'r';
  bool temporary = false;
  int fd = -1;  // a temporary file's descriptor, kept open for its life
  int16_t refCount = 1;
  int16_t openCount = 0;
};

namespace {

// Live temporary files by path: opening one by its name shares the open descriptor.
std::map<std::string, ZelFileState*>& Temporaries() {
  static std::map<std::string, ZelFileState*> live;
  return live;
}

// A file without a name: it lives in a private folder (mode 0700) made for it alone, and both the file
// and the folder are gone from the disk as soon as the file is open, so no body outlives the process,
// however it ends. The descriptor, or -1.
int OpenUnnamedFile() {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/zel-XXXXXX";
  if (!mkdtemp(folder.data())) return -1;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {  // a file system without unnamed files
    std::string name = folder + "/body-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  rmdir(folder.c_str());
  if (fd >= 0) fchmod(fd, 0600);
  return fd;
}

}  // namespace

cZelFile::cZelFile(const char* path, char mode) {
  if (path) {
    auto it = Temporaries().find(path);
    if (it != Temporaries().end()) {
      state_ = it->second;
      ++state_->refCount;
      return;
    }
    state_ = new (std::nothrow) ZelFileState;
    if (!state_) {
      ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
      return;
    }
    state_->path = path;
    state_->nextOpenMode = (mode == 'w' || mode == 'W') ? 'w' : 'r';
    return;
  }
  int fd = OpenUnnamedFile();
  if (fd < 0) {
    ZelLastError = ZEL_FILE_CREATE;
    return;
  }
  state_ = new (std::nothrow) ZelFileState;
  if (!state_) {
    ::close(fd);
    ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
    return;
  }
  // Unique among the live temporaries, and a name under which this process can still open the file.
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  state_->path = name;
  state_->temporary = true;
  state_->fd = fd;
  state_->nextOpenMode = 'w';
  Temporaries()[name] = state_;
}

cZelFile::cZelFile(const cZelFile& other) : state_(other.state_) {
  // A new handle starts closed: it must not close the stream under the other's opening.
  if (state_) ++state_->refCount;
}

cZelFile::~cZelFile() {
  Close();
  ReleaseState();
}

void cZelFile::ReleaseState() {
  if (!state_) return;
  if (--state_->refCount <= 0) {
    if (state_->stream) std::fclose(state_->stream);
    if (state_->temporary) {
      Temporaries().erase(state_->path);
      ::close(state_->fd);
    }
    delete state_;
  }
  state_ = nullptr;
  openMode_ = 0;
}

cZelFile* cZelFile::Clone() const {
  ZelLastError = 0;
  return ZelCopyOf(*this);
}

void cZelFile::Assign(const cZelFile& other) {
  if (state_ == other.state_) return;
  Close();
  ReleaseState();
  state_ = other.state_;
  if (state_) ++state_->refCount;
}

const char* cZelFile::GetPath() const { return state_ ? state_->path.c_str() : nullptr; }
bool cZelFile::IsTemporary() const { return state_ && state_->temporary; }

ZelStatus cZelFile::Open(char mode) {
  if (!state_) return ZEL_NOT_INITIALIZED;
  if (openMode_) return 0;  // this handle already holds an opening
  openMode_ = (mode == 'w' || mode == 'W') ? 'w' : 'r';
  if (!state_->stream) {
    bool write = state_->nextOpenMode == 'w';
    if (state_->temporary) {
      int fd = dup(state_->fd);
      if (fd >= 0 && write) ftruncate(fd, 0);
      if (fd >= 0) lseek(fd, 0, SEEK_SET);
      state_->stream = fd >= 0 ? fdopen(fd, write ? "wb+" : "rb") : nullptr;
      if (!state_->stream && fd >= 0) ::close(fd);
    } else {
      if (state_->path.empty()) {
        openMode_ = 0;
        return ZEL_NOT_INITIALIZED;
      }
      state_->stream = std::fopen(state_->path.c_str(), write ? "wb+" : "rb");
    }
    if (!state_->stream) {
      openMode_ = 0;
      return ZEL_FILE_OPEN;
    }
    state_->writable = write;
    state_->nextOpenMode = 'r';
  }
  ++state_->openCount;
  return 0;
}

void cZelFile::Close() {
  if (!state_ || !openMode_ || !state_->stream) {
    openMode_ = 0;
    return;
  }
  if (state_->openCount > 0) --state_->openCount;
  if (state_->openCount == 0) {
    std::fclose(state_->stream);
    state_->stream = nullptr;
  }
  openMode_ = 0;
}

int32_t cZelFile::Seek(int32_t offset) {
  if (!state_ || !state_->stream || !openMode_) return -1;
  long previous = std::ftell(state_->stream);
  if (std::fseek(state_->stream, offset, SEEK_SET) != 0) return -1;
  return static_cast<int32_t>(previous);
}

ZelStatus cZelFile::Write(const void* buf, uint16_t count, uint16_t size) {
  if (openMode_ != 'w') return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (!state_ || !state_->stream || !state_->writable || std::ferror(state_->stream)) return ZEL_FILE_WRITE;
  if (std::fwrite(buf, size, count, state_->stream) < count) return ZEL_FILE_WRITE;
  return 0;
}

int16_t cZelFile::Read(void* buf, uint16_t count, int16_t size) {
  if (!openMode_) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  if (!state_ || !state_->stream || size <= 0) return ZEL_FILE_READ;
  size_t got = std::fread(buf, static_cast<size_t>(size), count, state_->stream);
  if (got == count) return static_cast<int16_t>(got);
  return std::feof(state_->stream) ? ZEL_FILE_READ_EOF : ZEL_FILE_READ;
}

int32_t cZelFile::Length() {
  if (!state_ || !state_->stream) return -1;
  long here = std::ftell(state_->stream);
  if (here < 0 || std::fseek(state_->stream, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(state_->stream);
  std::fseek(state_->stream, here, SEEK_SET);
  return static_cast<int32_t>(end);
}
