// A module whose DllMain refuses the load; its registration must never run.
#include "zelregistry.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(void*, DWORD, void*) { return FALSE; }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  RegSetValue(HKEY_CLASSES_ROOT, "Refused.Module", REG_SZ, "ran", 3);
  return S_OK;
}
