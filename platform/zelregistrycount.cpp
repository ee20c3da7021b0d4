// The shared write count: eight bytes at the start of the lock file, mapped read-write by every process.
#include "zelregistrycount.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace zel::reg {

bool WriteCount::Open(const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            !(st.st_mode & (S_IWGRP | S_IWOTH));
  if (!ok) {
    close(fd);
    return false;
  }
  // A file mapped before is mapped still.
  std::lock_guard<std::mutex> g(mu_);
  auto it = std::find_if(maps_.begin(), maps_.end(),
                         [&](const Mapped& m) { return m.dev == st.st_dev && m.ino == st.st_ino; });
  if (it == maps_.end()) {
    // The file only ever grows, so the mapped bytes stay backed.
    ok = st.st_size >= static_cast<off_t>(sizeof(uint64_t)) || ftruncate(fd, sizeof(uint64_t)) == 0;
    void* map = ok ? mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) it = maps_.insert(maps_.end(), {st.st_dev, st.st_ino, static_cast<uint64_t*>(map)});
  }
  close(fd);
  if (it == maps_.end()) return false;
  count_.store(it->count, std::memory_order_release);
  return true;
}

uint64_t WriteCount::Value() const {
  uint64_t* count = count_.load(std::memory_order_acquire);
  return count ? std::atomic_ref<uint64_t>(*count).load(std::memory_order_acquire) : 0;
}

uint64_t WriteCount::Bump() {
  uint64_t* count = count_.load(std::memory_order_acquire);
  return count ? std::atomic_ref<uint64_t>(*count).fetch_add(1, std::memory_order_acq_rel) + 1 : 0;
}

}  // namespace zel::reg
