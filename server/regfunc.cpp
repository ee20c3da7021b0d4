/*
 * Writes the registry entries by which COM finds the module: the class and ProgID keys, which name
 * each other, and the type-library keys. Each register function works out the module's path,
 * builds a table of keys and texts, and writes it in order through SetKeyValue. The first failure
 * ends the work and is recorded, shown and returned; keys written before it stay in the registry.
 */
#include "regfunc.h"

#include <string>

#include "errorstore.h"
#include "zelhooks.h"
#include "zelregistry.h"

namespace {

constexpr const char* kClassIdText = "{BEDE6820-520D-11d0-B26E-00A024A84E4B}";
constexpr const char* kLibIdText = "{C195E060-9F74-11ce-AE7B-0020AF30A91B}";
constexpr const char* kProgId = "Vorlan.PagerSvr.1";
constexpr const char* kDescription = "Vorlan 2-Way Pager Automation";
constexpr DWORD kPathBuffer = 1024;

// The module's full path; empty when it cannot be read.
std::string ModulePath(HMODULE module) {
  char buffer[kPathBuffer] = {};
  DWORD n = GetModuleFileName(module, buffer, kPathBuffer);
  if (n == 0 || n >= kPathBuffer) return {};  // a path cut at the buffer would name another file
  return std::string(buffer, n);
}

// Records the failure and shows "Failed to register %s %s.".
HRESULT RegistrationFailed(HRESULT hr, const std::string& what, const char* id) {
  RecordError(hr);
  std::string text = "Failed to register " + what + " " + id + ".";
  MessageBox(0, text.c_str(), nullptr, MB_OK);
  return hr;
}

}  // namespace

HRESULT SetKeyValue(const char* path, const char* text) {
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return E_FAIL;
  LONG rc = RegSetValue(key, nullptr, REG_SZ, text, static_cast<DWORD>(std::char_traits<char>::length(text)));
  // Closed before the result is judged, so a failed write does not leave the key open.
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT RegisterServer(HMODULE module) {
  std::string path = ModulePath(module);
  // The path is empty at this point, so the message names the class id alone.
  if (path.empty()) return RegistrationFailed(E_FAIL, path, kClassIdText);
  const std::string clsid = std::string("CLSID\\") + kClassIdText;
  const std::pair<std::string, std::string> values[] = {
      {clsid, kDescription},
      {clsid + "\\InProcServer32", path},
      {clsid + "\\ProgID", kProgId},
      {std::string(kProgId) + "\\CLSID", kClassIdText},
  };
  for (const auto& [key, value] : values) {
    HRESULT hr = SetKeyValue(key.c_str(), value.c_str());
    if (FAILED(hr)) return RegistrationFailed(hr, path, kClassIdText);
  }
  return S_OK;
}

HRESULT RegisterTypeLibrary(HMODULE module) {
  std::string path = ModulePath(module);
  size_t slash = path.rfind('/');
  // An empty path from ModulePath has no slash either, so that failure ends here too.
  if (slash == std::string::npos) return RegistrationFailed(E_FAIL, "KELMIN32.DLL", kLibIdText);
  // The last slash is dropped with the file name: /a/b.dll gives /a.
  const std::string folder = path.substr(0, slash);
  const std::string lib = std::string("TypeLib\\") + kLibIdText;
  const std::pair<std::string, std::string> values[] = {
      {lib, kProgId},
      {lib + "\\1.0\\0\\win32", path},
      {lib + "\\1.0\\FLAGS", "0"},
      {lib + "\\1.0\\HELPDIR", folder},
  };
  for (const auto& [key, value] : values) {
    HRESULT hr = SetKeyValue(key.c_str(), value.c_str());
    if (FAILED(hr)) return RegistrationFailed(hr, "KELMIN32.DLL", kLibIdText);
  }
  return S_OK;
}
