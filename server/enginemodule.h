// The engine module's own handle, kept from its DllMain (null in a program that links the engine's code).
#pragma once
#include "zelmodule.h"

HMODULE EngineModule();
void SetEngineModule(HMODULE module);
