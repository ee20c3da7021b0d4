/*
 * Keeps the module handle in one process-wide variable.
 */
#include "enginemodule.h"

namespace {
HMODULE g_engineModule = nullptr;
}  // namespace

HMODULE EngineModule() { return g_engineModule; }
void SetEngineModule(HMODULE module) { g_engineModule = module; }
