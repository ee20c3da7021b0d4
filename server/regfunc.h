// Self-registration: the class, ProgID and type-library keys under HKEY_CLASSES_ROOT.
#pragma once
#include "zelcom.h"
#include "zelmodule.h"

// Writes the default value of HKEY_CLASSES_ROOT\path; E_FAIL when the key or the value cannot be written.
HRESULT SetKeyValue(const char* path, const char* text);
// The class and ProgID keys, naming the module's full path.
HRESULT RegisterServer(HMODULE module);
// The type-library keys, naming the module's full path and folder.
HRESULT RegisterTypeLibrary(HMODULE module);
