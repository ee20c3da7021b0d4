// The file-backed registry: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in one private
// text file per user.
#pragma once
#include <string>

#include "zeltypes.h"

struct ZelRegKey;
using HKEY = ZelRegKey*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Results (LONG, 0 on success).
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Key paths use '\' between names; names of keys and values are case-insensitive and case-preserving.
// A null or empty value name is the key's default value. Text is stored byte for byte.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* cls, DWORD options, DWORD sam,
                    void* security, HKEY* result, DWORD* disposition);
LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result);
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD sam, HKEY* result);
LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
// Deletes the key and everything below it.
LONG RegDeleteKey(HKEY key, const char* subKey);
LONG RegDeleteValue(HKEY key, const char* valueName);
// The default value of key\subKey (created when missing); type must be REG_SZ.
LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD cbData);
// The default value of key\subKey as text; *cbData in: buffer size, out: size with the NUL. An absent
// default value reads as empty.
LONG RegQueryValue(HKEY key, const char* subKey, char* data, LONG* cbData);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
// data may be null to ask for the size. REG_SZ sizes include the NUL. ERROR_FILE_NOT_FOUND when absent.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* cbData);
LONG RegFlushKey(HKEY key);

namespace zel {

class TickSource;

// The registry file: $ZEL_REGISTRY, else $XDG_CONFIG_HOME (or ~/.config)/tolvar/registry.reg. Every call
// looks at the environment again, so a test that points ZEL_REGISTRY elsewhere gets that file.
std::string RegistryPath();
// Drops what is held in memory so the next call reads the file named by the environment again.
void RegistryReset();
// A number that changes whenever the registry's content may have changed (for caches of what it says).
// Reading it costs no system call while nothing changed: a write through this library, in this process or
// another, moves it at once; an edit made by other means, or another file named by the environment, is
// noticed at the next tick of a coarse clock (a few milliseconds), or by any other registry call.
uint64_t RegistryGeneration();
// Tests: the clock whose ticks make the registry look at its file again (null: the system's). Resets the
// registry.
void SetRegistryTickSourceForTest(TickSource* source);
// Why the last call failed with ERROR_BADDB or ERROR_WRITE_FAULT (empty when it did not).
std::string RegistryError();

// Reads a REG_SZ value (valueName empty: the default value) of root\path; false when absent.
bool RegistryReadString(HKEY root, const std::string& path, const std::string& valueName, std::string& value);

}  // namespace zel
