// The engine module's exports: load check, class object, unload test and self-registration.
#include "enginemodule.h"
#include "engineitf.h"
#include "errorstore.h"
#include "factory.h"
#include "objcount.h"
#include "regfunc.h"
#include "zelhooks.h"
#include "zelmodule.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// from a build that hides symbols.
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

ZEL_EXPORT BOOL DllMain(HINSTANCE module, DWORD, void*) {
  DWORD version = OleBuildVersion();
  SetEngineModule(module);
  // The high word must be exactly 23 and the low word at least 639: 23.700 passes, 24.0 does not.
  if ((version >> 16) == 23 && (version & 0xFFFF) >= 639) return TRUE;
  MessageBox(0,
             "The Vorlan 2-Way DLL requires a newer version of OLE 2.0.  Please load the optional OLE diskette "
             "provided with Vorlan 2-Way.",
             "Vorlan 2-Way DLL", MB_OK);
  RecordError(E_FAIL);
  return FALSE;
}

ZEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv) *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_TolvarObj)) return Recorded(CLASS_E_CLASSNOTAVAILABLE);
  // With only these two interfaces allowed, the factory pointer can answer either one without a
  // further query.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return Recorded(E_NOINTERFACE);
  if (!ppv) return Recorded(E_INVALIDARG);
  IClassFactory* factory = nullptr;
  HRESULT hr = CreateTolvarFactory(&factory);
  if (FAILED(hr)) return hr;
  *ppv = factory;
  return S_OK;
}

// A live object or a held lock is enough to keep the module loaded.
ZEL_EXPORT HRESULT DllCanUnloadNow() { return ObjectCount() == 0 && LockCount() == 0 ? S_OK : S_FALSE; }

ZEL_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = RegisterServer(EngineModule());
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(EngineModule());
  return Recorded(hr);
}
