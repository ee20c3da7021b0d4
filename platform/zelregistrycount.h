// The count of writes to one registry file, kept in its lock file and shared by every process that maps it.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zel::reg {

class WriteCount {
 public:
  // Maps the count kept at the start of lockPath, creating the file (not its folder) when missing. A file that
  // is not a regular file private to its owner is not used. False when there is no count to map.
  bool Open(const std::string& lockPath);
  // Forgets the mapping (it stays mapped, for a reader on another thread and for the next Open of the file).
  void Close() { count_.store(nullptr, std::memory_order_release); }
  bool IsOpen() const { return count_.load(std::memory_order_acquire) != nullptr; }
  // The count, 0 when none is mapped. Costs no system call.
  uint64_t Value() const;
  // Counts one write; call it holding the file's lock, once the new file is in place. Returns the new count.
  uint64_t Bump();

 private:
  struct Mapped {
    dev_t dev;
    ino_t ino;
    uint64_t* count;
  };
  std::atomic<uint64_t*> count_{nullptr};
  std::mutex mu_;
  std::vector<Mapped> maps_;  // every file mapped so far, by identity
};

}  // namespace zel::reg
