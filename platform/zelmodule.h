// Loading code modules by absolute path, with the DllMain attach/detach calls, and the module's own path.
#pragma once
#include <string>

#include "zeltypes.h"

struct ZelModule;
using HMODULE = ZelModule*;
using HINSTANCE = HMODULE;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// The entry point a module may export (extern "C" BOOL DllMain(HINSTANCE, DWORD reason, void* reserved)).
using DllMainFn = BOOL (*)(HINSTANCE module, DWORD reason, void* reserved);

// Loads an absolute path (a relative one is refused). The first load of a module calls its DllMain with
// DLL_PROCESS_ATTACH; FALSE from it unloads the module and fails the load. Loads are counted.
HMODULE LoadLibrary(const char* path);
// The last free calls DllMain with DLL_PROCESS_DETACH and unloads the module.
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, const char* name);
// The module's resolved absolute path (null: the program's); returns the length copied, 0 on failure.
// A buffer too small gets a truncated, terminated path and the length of the buffer.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

// The component library's build: (major << 16) | minor, 23.639 or later.
DWORD OleBuildVersion();

namespace zel {

// The path of a loaded module (null: the program), resolved with realpath; empty when unknown.
std::string ModuleFileName(HMODULE module);
// Why the last LoadLibrary (or TrustedModulePath) failed.
std::string LoadLibraryError();
// A module the registry names is code to run: the absolute path resolved, when it names a regular file owned
// by this user (or root) that neither group nor others can write, in a folder of which the same holds; else
// empty, with LoadLibraryError saying why.
std::string TrustedModulePath(const std::string& path);
// Loads a module the registry names from its trusted path; null, with LoadLibraryError saying why, when the
// path is not trusted or the load fails.
HMODULE LoadTrustedModule(const std::string& path);
// Tests: make OleBuildVersion answer this value; 0 restores the real one.
void SetOleBuildVersionForTest(DWORD version);

}  // namespace zel
