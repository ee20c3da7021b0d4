// Loaded modules: dlopen by absolute path, counted loads, DllMain on the first load and the last free.
#include "zelmodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

// An HMODULE is the address of this record. The record holds a single dlopen reference however
// high loads goes.
struct ZelModule {
  void* handle = nullptr;
  std::string path;
  int loads = 0;
};

namespace {

// The mutex is recursive because DllMain runs while it is held and may call back into these
// functions on the same thread. The map holds unique_ptrs so that a record's address stays fixed.
struct Modules {
  std::recursive_mutex mu;
  std::map<void*, std::unique_ptr<ZelModule>> byHandle;
  std::string lastError;
};

Modules& TheModules() {
  static Modules m;
  return m;
}

std::atomic<DWORD> g_buildOverride{0};

constexpr DWORD kOleBuild = (23u << 16) | 639u;

// Empty on failure, with errno left as realpath set it; TrustedModulePath reports that errno.
std::string RealPath(const char* path) {
  char buf[PATH_MAX];
  return realpath(path, buf) ? std::string(buf) : std::string();
}

}  // namespace

HMODULE LoadLibrary(const char* path) {
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> g(m.mu);
  if (!path || path[0] != '/') {
    m.lastError = std::string("refused to load a module by a relative path: ") + (path ? path : "(null)");
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here, not at a later call. RTLD_LOCAL keeps the
  // module's symbols out of the lookup for modules loaded afterwards.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    m.lastError = e ? e : "cannot load module";
    return nullptr;
  }
  // dlopen returns the same handle for a library that is already open, so the handle identifies
  // the module even when it is loaded by another path.
  auto it = m.byHandle.find(h);
  if (it != m.byHandle.end()) {
    dlclose(h);  // the module already holds its own reference
    ++it->second->loads;
    return it->second.get();
  }
  auto mod = std::make_unique<ZelModule>();
  mod->handle = h;
  mod->path = RealPath(path);
  mod->loads = 1;
  ZelModule* raw = mod.get();
  // The record is entered before DllMain runs, so the module can already ask for its own file name
  // there.
  m.byHandle.emplace(h, std::move(mod));
  // A module without DllMain counts as loaded successfully.
  if (auto main = reinterpret_cast<DllMainFn>(dlsym(h, "DllMain"))) {
    if (!main(raw, DLL_PROCESS_ATTACH, nullptr)) {
      m.byHandle.erase(h);
      dlclose(h);
      m.lastError = std::string("module refused to load: ") + path;
      return nullptr;
    }
  }
  return raw;
}

BOOL FreeLibrary(HMODULE module) {
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> g(m.mu);
  if (!module) return FALSE;
  auto it = m.byHandle.find(module->handle);
  if (it == m.byHandle.end() || it->second.get() != module) return FALSE;
  // Earlier frees only count down: after three loads, the third free detaches and unloads.
  if (--module->loads > 0) return TRUE;
  void* h = module->handle;
  // DllMain must run before dlclose, which may unmap its code.
  if (auto main = reinterpret_cast<DllMainFn>(dlsym(h, "DllMain"))) main(module, DLL_PROCESS_DETACH, nullptr);
  m.byHandle.erase(it);
  dlclose(h);
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module->handle, name);
}

// A result equal to size means the path was cut. A 10-character path with size 10 gives 9
// characters and returns 10; with size 11 it fits and also returns 10.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  if (!buffer || !size) return 0;
  std::string path = zel::ModuleFileName(module);
  if (path.empty()) {
    buffer[0] = 0;
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

DWORD OleBuildVersion() {
  DWORD v = g_buildOverride.load();
  // Zero stands for "no override", so a test cannot make this function return 0.
  return v ? v : kOleBuild;
}

namespace zel {

std::string ModuleFileName(HMODULE module) {
  if (!module) return RealPath("/proc/self/exe");
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> g(m.mu);
  auto it = m.byHandle.find(module->handle);
  if (it == m.byHandle.end() || it->second.get() != module) return {};
  // The path is empty when realpath failed at load time; the lookup below is then tried instead.
  if (!module->path.empty()) return module->path;
  // Ask the loader where one of the module's symbols lives.
  if (void* sym = dlsym(module->handle, "DllMain")) {
    Dl_info info;
    if (dladdr(sym, &info) && info.dli_fname) return RealPath(info.dli_fname);
  }
  return {};
}

// The checks look at the resolved path, so for a symlink they judge its target and the target's
// folder.
std::string TrustedModulePath(const std::string& path) {
  auto refuse = [&](const std::string& why) {
    Modules& m = TheModules();
    std::lock_guard<std::recursive_mutex> g(m.mu);
    m.lastError = "refused to load " + path + ": " + why;
    return std::string();
  };
  if (path.empty() || path[0] != '/') return refuse("not an absolute path");
  const std::string real = RealPath(path.c_str());
  if (real.empty()) return refuse(std::strerror(errno));
  // Only this user and root may be able to change what is loaded.
  auto safe = [](const struct stat& st) {
    // Mode 0755 passes and 0775 does not, because of its group write bit.
    return (st.st_uid == geteuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
  };
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (!safe(st)) return refuse("another user owns it, or group or others can write it");
  // The folder counts too, since whoever can write it can replace the file. "/opt/a/b.so" gives
  // "/opt/a"; for "/b.so" the slash is at 0 and the minimum of 1 keeps "/".
  const std::string folder = real.substr(0, std::max<size_t>(real.rfind('/'), 1));
  if (stat(folder.c_str(), &st) != 0 || !safe(st))
    return refuse("another user owns its folder, or group or others can write it");
  return real;
}

// Hands LoadLibrary the resolved path that was checked, not the one passed in.
HMODULE LoadTrustedModule(const std::string& path) {
  const std::string trusted = TrustedModulePath(path);
  return trusted.empty() ? nullptr : LoadLibrary(trusted.c_str());
}

// A successful load does not clear the message, so it means something only right after a failure.
std::string LoadLibraryError() {
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> g(m.mu);
  return m.lastError;
}

void SetOleBuildVersionForTest(DWORD version) { g_buildOverride.store(version); }

}  // namespace zel
