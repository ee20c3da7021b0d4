// The registry store: the tree in memory, kept in step with its private file under a lock.
#include "zelregistry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "tick.h"
#include "zelregistrycount.h"
#include "zelregistryfile.h"

// Implements the registry calls over a tree in memory that mirrors one text file. A handle holds a
// root number and a folded path, not a pointer into the tree, so it survives a reload and is
// looked up again when used. Reads take the store's mutex, sync the tree if the file may have
// changed, and copy out what they find. Writes go through Change, which also takes the file lock,
// edits the synced tree, replaces the file and then moves the shared count, in that order. Other
// threads and processes notice a write through that count.
struct ZelRegKey {
  int root;
  std::vector<std::string> path;  // folded names below the root
};

namespace {

using zel::reg::Fold;
using zel::reg::Key;
using zel::reg::Tree;
using zel::reg::Value;

// Describes one state of the file on disk. A replacement by rename gives a new inode, and an edit
// in place normally changes the size or the mtime, so comparing two of these tells whether a
// reread is needed. Two missing files compare equal, since their fields keep the defaults.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::atomic<zel::TickSource*> g_testTicks{nullptr};

// The coarse monotonic clock (it moves every few milliseconds and is read without a system call), or the
// test's.
int64_t Tick() {
  if (zel::TickSource* test = g_testTicks.load(std::memory_order_acquire)) return test->Now();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What is in memory stays trusted without looking at the file while the shared write count is what it was
// at the last look and the tick has not moved since: every write made through this library, in this process
// or another, moves the count before it returns, and edits made by other means are seen at the next tick.
class Store {
 public:
  // Guards the plain fields below. Callers hold it around Sync and Change, and for as long as they
  // use a Key pointer.
  std::mutex mu;
  Tree tree;
  std::string path;
  bool loaded = false;
  bool damaged = false;
  FileId id;
  std::string error;
  std::atomic<uint64_t> generation{1};  // moves whenever what the tree holds may have changed
  zel::reg::WriteCount writes;

  void Reset() {
    ++generation;
    tree = Tree();
    path.clear();
    loaded = false;
    damaged = false;
    id = FileId();
    error.clear();
    writes.Close();
    Forget();
  }

  // True when the tree is known to match the file; costs no system call.
  bool Fresh() const {
    // The -1 set by Forget matches no reading of the monotonic clock, so a forgotten store is not
    // fresh. Without a mapped count the answer is false too, since a write by another process
    // could go unnoticed. It reads just atomics and the clock, so RegistryGeneration may call it
    // without the mutex.
    return lookedTick_.load(std::memory_order_acquire) == Tick() && writes.IsOpen() &&
           writes.Value() == writesSeen_.load(std::memory_order_relaxed);
  }

  // Makes the next Sync look at the file.
  void Forget() { lookedTick_.store(-1, std::memory_order_release); }

  // Counts a write of ours in the shared count, which this process has then seen.
  void CountWrite() { writesSeen_.store(writes.Bump(), std::memory_order_relaxed); }

  // Brings the tree in step with the file; false (with error set) when the file cannot be used. A quick
  // sync trusts a fresh tree; a write looks at the file whatever the count says.
  bool Sync(bool quick = true) {
    // A different file named by the environment is a different registry.
    if (!loaded || path != zel::RegistryPath()) {
      tree = Tree();
      ++generation;
      damaged = false;
      path = zel::RegistryPath();
      loaded = true;
      id = FileId();
      id.exists = true;  // force the first read
      // No real file has size -1, so this identity differs from whatever Stat reports, a missing
      // file included, and Load runs.
      id.size = -1;
      writes.Close();
      Forget();
    }
    if (quick && !damaged && Fresh()) return true;
    // Taken before the look: if the clock moves while the file is being read, the stored tick is
    // already old and the next Sync looks again.
    const int64_t tick = Tick();
    if (!writes.IsOpen()) writes.Open(path + ".lock");
    const uint64_t seen = writes.Value();  // before the look, so a write after it is noticed next time
    FileId now;
    if (!Stat(now)) return false;
    // Load is what clears damaged, so it has to run after damage even when the identity matches
    // that of the last good load.
    if ((!(now == id) || damaged) && !Load(now)) return false;
    writesSeen_.store(seen, std::memory_order_relaxed);
    // Stored last and with release, so a thread that sees this tick in Fresh also sees the count
    // stored just before it.
    lookedTick_.store(tick, std::memory_order_release);
    return true;
  }

  bool Stat(FileId& out) {
    struct stat st;
    // lstat describes a symbolic link itself and not its target, in line with Load, which opens
    // with O_NOFOLLOW.
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        out = FileId();
        return true;
      }
      return Fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
    }
    out.exists = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtime = st.st_mtim;
    return true;
  }

  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  // Builds a separate tree and moves it in once everything has succeeded, so a failure leaves
  // tree, id and generation as they were. When there is no file, the new tree holds just the named
  // roots.
  bool Load(const FileId& now) {
    Tree fresh;
    for (int i = 0; i < zel::reg::kRootCount; ++i) fresh.roots[i].name = zel::reg::kRootNames[i];
    if (now.exists) {
      // Opened without waiting (a FIFO or a device would block), and read only once known to be a file.
      int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) return Fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Damaged("not a regular file");
      }
      if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        close(fd);
        return Damaged("not private to its owner");
      }
      std::string text;
      char buf[65536];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        // Stops soon after 64 MiB. The text is then over the limit in Parse, so the cut-off
        // content is refused and not loaded in part.
        if (text.size() > (64u << 20)) break;
      }
      close(fd);
      if (n < 0) return Fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
      std::string why;
      if (!zel::reg::Parse(text, fresh, why)) return Damaged(why);
    }
    tree = std::move(fresh);
    ++generation;
    // This identity was taken before the file was opened. If the file was replaced in between, the
    // next look finds a different identity and loads again.
    id = now;
    damaged = false;
    error.clear();
    return true;
  }

  bool Damaged(const std::string& why) {
    damaged = true;
    Forget();
    return Fail("registry file " + path + " is damaged (" + why + "); it is left unchanged");
  }

  // Writes the tree to a temporary file beside the registry and renames it into place.
  bool Write() {
    std::string dir = path.substr(0, path.rfind('/') + 1);
    std::string tmp = path + ".XXXXXX";
    // The same folder means the same file system, so the rename swaps the file in one step and a
    // reader finds either the old text or the new. mkstemp fills in the X characters in tmp
    // itself.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return Fail(std::string("cannot write in ") + dir + ": " + std::strerror(errno));
    fchmod(fd, 0600);
    std::string text = zel::reg::Serialize(tree);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // Synced before the rename, so that after a crash the registry's name does not lead to data
    // that had not reached the disk.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
      std::string why = std::strerror(errno);
      unlink(tmp.c_str());
      return Fail("cannot write " + path + ": " + why);
    }
    FileId now;
    Stat(now);
    id = now;
    return true;
  }

 private:
  std::atomic<int64_t> lookedTick_{-1};  // the tick of the last look at the file, -1: look next time
  std::atomic<uint64_t> writesSeen_{0};  // the shared write count at that look
};

Store& TheStore() {
  static Store store;
  return store;
}

// Creates the folder of the registry file (private when we make it).
bool EnsureFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = path.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t p = 1; p <= dir.size(); ++p) {
    // Makes the levels in turn: for /a/b, p = 2 creates /a and p = 4 creates /a/b. EEXIST is
    // accepted, as upper levels may be there already and another process may create one at the
    // same moment.
    if (p == dir.size() || dir[p] == '/') {
      std::string part = dir.substr(0, p);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Holds the cross-process lock of the file for a write.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    if (!EnsureFolder(path)) return;
    // The lock needs a file of its own because Write replaces the registry by rename: a lock on
    // the registry itself would stay with the old inode.
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The predefined handles are plain numbers and not addresses, so this test must come before a
// handle is dereferenced or deleted. The indexes follow the order of kRootNames.
bool IsRoot(HKEY key, int& root) {
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v == 0x80000000u) root = 0;
  else if (v == 0x80000001u) root = 1;
  else if (v == 0x80000002u) root = 2;
  else return false;
  return true;
}

// Splits "a\b\c" into its names as written; empty names are skipped.
bool SplitPath(const char* subKey, std::vector<std::string>& names) {
  names.clear();
  if (!subKey) return true;
  std::string_view s(subKey);
  size_t start = 0;
  // For a\b the parts cover 0 to 1 and 2 to 3, then start becomes 4, past the size of 3, and the
  // loop ends. A trailing backslash gives one last empty part, which is dropped.
  while (start <= s.size()) {
    size_t end = s.find('\\', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(start, end - start);
    if (!part.empty()) {
      // Key names are written into the section lines of the file without escapes, so a line break
      // in one would split its line.
      for (unsigned char c : part)
        if (c < 0x20) return false;
      if (part.size() > 255 || names.size() >= 256) return false;
      names.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

// The root and folded path of a handle.
bool Resolve(HKEY key, int& root, std::vector<std::string>& path) {
  if (IsRoot(key, root)) {
    path.clear();
    return true;
  }
  if (!key) return false;
  root = key->root;
  path = key->path;
  return true;
}

// Goes down one child map per folded name. The result is null once a name is missing, and the root
// itself for an empty path. The pointer holds until the tree is next changed or reloaded, so use
// it under the mutex.
Key* Find(Store& s, int root, const std::vector<std::string>& folded) {
  Key* k = &s.tree.roots[root];
  for (const auto& name : folded) {
    auto it = k->children.find(name);
    if (it == k->children.end()) return nullptr;
    k = it->second.get();
  }
  return k;
}

// Runs a change under the file lock, on the file's latest content, and writes it out.
template <typename F>
LONG Change(Store& s, F&& change) {
  FileLock lock(zel::RegistryPath());
  // Passing false skips the freshness shortcut: an edit made by other means within the same tick
  // would otherwise be overwritten.
  if (!s.Sync(false)) return s.damaged ? ERROR_BADDB : ERROR_ACCESS_DENIED;
  if (!lock.ok()) {
    s.Fail("cannot lock " + s.path + ": " + std::strerror(errno));
    return ERROR_ACCESS_DENIED;
  }
  // A file its owner made read-only stays as it is (a rename would otherwise replace it).
  struct stat st;
  if (stat(s.path.c_str(), &st) == 0 && (!(st.st_mode & S_IWUSR) || access(s.path.c_str(), W_OK) != 0)) {
    s.Fail(s.path + " is read-only");
    return ERROR_ACCESS_DENIED;
  }
  bool changed = false;
  // The callback edits the tree and sets changed when it did so. The caller already holds the
  // mutex, so the callback must not lock it.
  LONG rc = change(changed);
  if (changed) ++s.generation;
  if (rc != ERROR_SUCCESS || !changed) return rc;
  // After a failed write the tree holds a change that the file lacks; the forced reload drops it
  // again.
  if (!s.Write()) {
    s.id = FileId();  // re-read what is on disk next time
    s.id.size = -1;
    s.Forget();
    return ERROR_WRITE_FAULT;
  }
  // Counted after the rename, so a process that sees the new count also finds the new file.
  s.CountWrite();
  return ERROR_SUCCESS;
}

std::vector<std::string> Folded(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(Fold(n));
  return out;
}

LONG CreateOrOpen(HKEY key, const char* subKey, HKEY* result, DWORD* disposition, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  int root;
  std::vector<std::string> base, names;
  if (!Resolve(key, root, base)) return ERROR_INVALID_HANDLE;
  if (!SplitPath(subKey, names)) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  std::vector<std::string> full = base;
  for (const auto& n : names) full.push_back(Fold(n));
  bool existed = false;
  if (!create) {
    if (!s.Sync()) return s.damaged ? ERROR_BADDB : ERROR_ACCESS_DENIED;
    // The second lookup tells two cases apart: the handle's own key still exists and the sub-key
    // does not, or the handle's key is gone too.
    if (!Find(s, root, full)) return Find(s, root, base) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    existed = true;
  } else {
    if (!s.Sync()) return s.damaged ? ERROR_BADDB : ERROR_ACCESS_DENIED;
    existed = Find(s, root, full) != nullptr;
    if (!existed) {
      LONG rc = Change(s, [&](bool& changed) -> LONG {
        Key* k = Find(s, root, base);
        if (!k) return ERROR_KEY_DELETED;
        for (const auto& n : names) {
          // Starts at the handle's key and adds what is missing, so a\b\c may create three keys in
          // a single write. Each level is tested here because Change may just have loaded a newer
          // file in which some of them exist.
          auto& slot = k->children[Fold(n)];
          if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = n;
            changed = true;
          }
          k = slot.get();
        }
        return ERROR_SUCCESS;
      });
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new ZelRegKey{root, std::move(full)};
  return ERROR_SUCCESS;
}

// Finds the key of a handle (after syncing), for reads.
LONG ReadKey(Store& s, HKEY key, const char* subKey, Key*& out) {
  // The caller holds the mutex and keeps it while using out. A deleted handle key also comes back
  // as ERROR_FILE_NOT_FOUND; callers that pass no sub-key turn it into ERROR_KEY_DELETED.
  int root;
  std::vector<std::string> base, names;
  if (!Resolve(key, root, base)) return ERROR_INVALID_HANDLE;
  if (!SplitPath(subKey, names)) return ERROR_INVALID_PARAMETER;
  if (!s.Sync()) return s.damaged ? ERROR_BADDB : ERROR_ACCESS_DENIED;
  for (const auto& n : names) base.push_back(Fold(n));
  out = Find(s, root, base);
  return out ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Checks and copies the data, opens or creates the sub-key if one is named, then stores the value
// under its folded name through Change. Creating the sub-key and storing the value are two
// separate file writes, so a new key remains when the second one fails.
LONG SetValueIn(HKEY key, const char* subKey, bool createSub, const char* valueName, DWORD type,
                const BYTE* data, DWORD cbData) {
  std::string bytes;
  if (type == REG_SZ) {
    if (data) {
      const char* p = reinterpret_cast<const char*>(data);
      // Text is kept without its NUL: the bytes a, b, NUL, c with cbData 4 store just ab. cbData
      // bounds the scan, so the NUL may be absent.
      bytes.assign(p, strnlen(p, cbData));
    }
  } else if (type == REG_DWORD) {
    if (!data || cbData != 4) return ERROR_INVALID_PARAMETER;
    bytes.assign(reinterpret_cast<const char*>(data), 4);
  } else if (type == REG_BINARY) {
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    if (data) bytes.assign(reinterpret_cast<const char*>(data), cbData);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  std::string name = valueName ? valueName : "";
  // Parse refuses names with control bytes, so storing one here would make the whole file fail at
  // its next load.
  for (unsigned char c : name)
    if (c < 0x20) return ERROR_INVALID_PARAMETER;
  HKEY target = key;
  HKEY opened = nullptr;
  if (subKey && *subKey) {
    // Has to come before the mutex is taken below: these calls lock it themselves, and one thread
    // cannot lock a std::mutex twice.
    LONG rc = createSub ? RegCreateKey(key, subKey, &opened) : RegOpenKey(key, subKey, &opened);
    if (rc != ERROR_SUCCESS) return rc;
    target = opened;
  }
  int root;
  std::vector<std::string> path;
  LONG rc = ERROR_INVALID_HANDLE;
  if (Resolve(target, root, path)) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.mu);
    rc = Change(s, [&](bool& changed) -> LONG {
      Key* k = Find(s, root, path);
      if (!k) return ERROR_KEY_DELETED;
      Value& v = k->values[Fold(name)];
      if (v.name.empty()) v.name = name;  // a value keeps the spelling it was first written with
      if (v.type != type || v.data != bytes) changed = true;
      v.type = type;
      v.data = std::move(bytes);
      return ERROR_SUCCESS;
    });
  }
  if (opened) RegCloseKey(opened);
  return rc;
}

}  // namespace

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, DWORD, void*, HKEY* result,
                    DWORD* disposition) {
  return CreateOrOpen(key, subKey, result, disposition, true);
}

LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result) {
  return CreateOrOpen(key, subKey, result, nullptr, true);
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, DWORD, HKEY* result) {
  return CreateOrOpen(key, subKey, result, nullptr, false);
}

LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result) {
  return CreateOrOpen(key, subKey, result, nullptr, false);
}

LONG RegCloseKey(HKEY key) {
  int root;
  if (IsRoot(key, root)) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
  int root;
  std::vector<std::string> base, names;
  if (!Resolve(key, root, base)) return ERROR_INVALID_HANDLE;
  if (!SplitPath(subKey, names) || names.empty()) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  std::vector<std::string> folded = Folded(names);
  // Splits off the last name: for a\b the parent path ends in a, and b is the entry erased from
  // its children.
  std::string last = folded.back();
  folded.pop_back();
  for (const auto& n : folded) base.push_back(n);
  return Change(s, [&](bool& changed) -> LONG {
    Key* parent = Find(s, root, base);
    if (!parent || !parent->children.erase(last)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  int root;
  std::vector<std::string> path;
  if (!Resolve(key, root, path)) return ERROR_INVALID_HANDLE;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  std::string name = Fold(valueName ? valueName : "");
  return Change(s, [&](bool& changed) -> LONG {
    Key* k = Find(s, root, path);
    if (!k) return ERROR_KEY_DELETED;
    if (!k->values.erase(name)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD cbData) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  (void)cbData;  // the text runs to its NUL
  return SetValueIn(key, subKey, true, nullptr, REG_SZ, reinterpret_cast<const BYTE*>(data),
                    static_cast<DWORD>(std::strlen(data)));
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  return SetValueIn(key, nullptr, false, valueName, type, data, cbData);
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  Key* k = nullptr;
  LONG rc = ReadKey(s, key, nullptr, k);
  // No sub-key was passed, so the handle's own key is missing; ERROR_FILE_NOT_FOUND is left to
  // mean a missing value.
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_KEY_DELETED;
  if (rc != ERROR_SUCCESS) return rc;
  auto it = k->values.find(Fold(valueName ? valueName : ""));
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  const Value& v = it->second;
  // Stored text has no NUL, so one byte is added back: ab needs 3, a REG_DWORD needs 4.
  DWORD need = static_cast<DWORD>(v.data.size() + (v.type == REG_SZ ? 1 : 0));
  if (type) *type = v.type;
  if (!cbData) return ERROR_SUCCESS;
  // The caller's room is saved before the needed size replaces it, so the size is reported even
  // along with ERROR_MORE_DATA.
  DWORD room = *cbData;
  *cbData = need;
  if (!data) return ERROR_SUCCESS;
  if (room < need) return ERROR_MORE_DATA;
  std::memcpy(data, v.data.data(), v.data.size());
  if (v.type == REG_SZ) data[v.data.size()] = 0;
  return ERROR_SUCCESS;
}

LONG RegQueryValue(HKEY key, const char* subKey, char* data, LONG* cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  Key* k = nullptr;
  LONG rc = ReadKey(s, key, subKey, k);
  if (rc != ERROR_SUCCESS) return rc;
  std::string text;
  auto it = k->values.find("");
  if (it != k->values.end()) {
    if (it->second.type != REG_SZ) return ERROR_INVALID_PARAMETER;
    text = it->second.data;
  }
  if (!cbData) return ERROR_SUCCESS;
  LONG room = *cbData;
  *cbData = static_cast<LONG>(text.size() + 1);
  if (!data) return ERROR_SUCCESS;
  if (room < *cbData) return ERROR_MORE_DATA;
  std::memcpy(data, text.c_str(), text.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName) {
  if (!name) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  Key* k = nullptr;
  LONG rc = ReadKey(s, key, nullptr, k);
  if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
  if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = std::next(k->children.begin(), index);
  const std::string& n = it->second->name;
  if (cchName < n.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, n.c_str(), n.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD*, DWORD* type, BYTE* data,
                  DWORD* cbData) {
  if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  std::string valueName;
  {
    // This block ends before RegQueryValueEx takes the mutex again, and the name is copied because
    // the tree may change after that.
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.mu);
    Key* k = nullptr;
    LONG rc = ReadKey(s, key, nullptr, k);
    if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    valueName = std::next(k->values.begin(), index)->second.name;
  }
  // On entry the count includes room for the NUL, on return it leaves the NUL out: for ab, 3 is
  // needed and 2 comes back.
  if (*cchName < valueName.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, valueName.c_str(), valueName.size() + 1);
  *cchName = static_cast<DWORD>(valueName.size());
  return RegQueryValueEx(key, valueName.c_str(), nullptr, type, data, cbData);
}

// Nothing is pending: a change is synced and renamed into place before its call reports success.
LONG RegFlushKey(HKEY) { return ERROR_SUCCESS; }

namespace zel {

std::string RegistryPath() {
  if (const char* p = std::getenv("ZEL_REGISTRY"); p && *p) return p;
  std::string base;
  // A relative path is ignored, here and for HOME below, so the result does not depend on the
  // current folder.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
      const struct passwd* pw = getpwuid(geteuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/tolvar/registry.reg";
}

void RegistryReset() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  s.Reset();
}

uint64_t RegistryGeneration() {
  Store& s = TheStore();
  // This path needs no mutex, as generation is atomic. Otherwise Sync moves the number if it
  // reloads the tree; if Sync fails, the number is returned as it then stands.
  if (s.Fresh()) return s.generation.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> g(s.mu);
  s.Sync();
  return s.generation;
}

void SetRegistryTickSourceForTest(TickSource* source) {
  // The source is set first and the store reset after it, because the remembered tick came from
  // the other clock and cannot be compared.
  g_testTicks.store(source, std::memory_order_release);
  RegistryReset();
}

std::string RegistryError() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mu);
  return s.error;
}

bool RegistryReadString(HKEY root, const std::string& path, const std::string& valueName, std::string& value) {
  HKEY key = nullptr;
  if (RegOpenKey(root, path.c_str(), &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_SZ;
  if (ok) {
    // The size includes the NUL, so the buffer fits exactly, and assigning from c_str drops the
    // NUL again. If the value grew between the two queries, the second gives ERROR_MORE_DATA and
    // value stays as it was.
    std::string buf(size, '\0');
    ok = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
         ERROR_SUCCESS;
    if (ok) value.assign(buf.c_str());
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace zel
