// Class objects of in-process servers found through HKCR, and the library's start-up bookkeeping.
#include <map>
#include <mutex>
#include <string>

#include "cp1252.h"
#include "zelcom.h"
#include "zelmodule.h"
#include "zelregistry.h"

namespace {

// mu guards both the module map and the initialization count.
struct Servers {
  std::mutex mu;
  std::map<std::string, HMODULE> byPath;  // modules loaded for their classes
  int comInits = 0;
};

Servers& TheServers() {
  static Servers s;
  return s;
}

std::string GuidText(REFGUID guid) {
  // 38 characters of GUID text with braces and hyphens, plus the NUL.
  OLECHAR buf[39];
  StringFromGUID2(guid, buf, 39);
  return zel::Utf16ToUtf8(buf);
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string text;
  if (!zel::RegistryReadString(HKEY_CLASSES_ROOT, zel::Utf16ToCp1252(progId) + "\\CLSID", "", text))
    return CO_E_CLASSSTRING;
  std::u16string wide = zel::Cp1252ToUtf16(text);
  return CLSIDFromString(wide.c_str(), clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // Only the in-process bit matters: CLSCTX_ALL passes because it contains that bit, while
  // CLSCTX_LOCAL_SERVER alone is answered as an unregistered class.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path;
  if (!zel::RegistryReadString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidText(clsid) + "\\InProcServer32", "", path) ||
      path.empty())
    return REGDB_E_CLASSNOTREG;
  HMODULE module = nullptr;
  {
    Servers& s = TheServers();
    // Held across both lookup and load, so two threads asking for the same path can't both load
    // it. A failed load isn't stored, and the next request tries again.
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.byPath.find(path);
    if (it != s.byPath.end()) {
      module = it->second;
    } else {
      // The registry names code to run: it is loaded only from a trusted path.
      module = zel::LoadTrustedModule(path);
      if (!module) return CO_E_DLLNOTFOUND;
      s.byPath.emplace(path, module);
    }
  }
  // The lock is already released here, because mu isn't recursive and the server may request
  // another class from inside its own DllGetClassObject.
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Covers a server that reports success without handing back a factory.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  Servers& s = TheServers();
  // Modules leave the map under the lock but are freed after it, so code that runs during
  // unloading can call back into these functions without blocking on mu.
  std::map<std::string, HMODULE> unused;
  {
    std::lock_guard<std::mutex> g(s.mu);
    for (auto it = s.byPath.begin(); it != s.byPath.end();) {
      auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(it->second, "DllCanUnloadNow"));
      // A module that lacks the export stays loaded, as does one that answers anything but S_OK.
      if (canUnload && canUnload() == S_OK) {
        unused.insert(*it);
        it = s.byPath.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [path, module] : unused) FreeLibrary(module);
}

HRESULT CoDisconnectObject(IUnknown*, DWORD) { return S_OK; }

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CoInitialize(void*) {
  Servers& s = TheServers();
  std::lock_guard<std::mutex> g(s.mu);
  // S_FALSE is a success too: the call was counted and needs its own CoUninitialize.
  return s.comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  Servers& s = TheServers();
  std::lock_guard<std::mutex> g(s.mu);
  // Surplus calls stop at 0, so they can't upset a later CoInitialize.
  if (s.comInits > 0) --s.comInits;
}

HRESULT OleInitialize(void* reserved) { return CoInitialize(reserved); }

void OleUninitialize() { CoUninitialize(); }

namespace zel {

int ComInitCount() {
  Servers& s = TheServers();
  std::lock_guard<std::mutex> g(s.mu);
  return s.comInits;
}

}  // namespace zel
