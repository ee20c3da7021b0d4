// Test fixture: a temporary registry with the test server registered, and its DllMain log.
#pragma once
#include <unistd.h>

#include "temp_registry.h"
#include "testmod.h"
#include "zelmodule.h"

// SetUp calls the module's DllRegisterServer after the base has set up the temporary registry, so
// the entries land there, then drops its own load.
class RegisteredModule : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    logPath_ = dir_ + "/dllmain.log";
    // Set before LoadLibrary, since DllMain logs "attach" during the load.
    setenv("ZEL_TESTMOD_LOG", logPath_.c_str(), 1);
    HMODULE m = LoadLibrary(TESTMOD_PATH);
    ASSERT_NE(m, nullptr) << zel::LoadLibraryError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_TRUE(FreeLibrary(m));
  }
  void TearDown() override {
    // Comes first so that a server unloaded here can still log its detach: the variable is set and
    // the folder exists.
    CoFreeUnusedLibraries();
    unsetenv("ZEL_TESTMOD_LOG");
    TempRegistry::TearDown();
  }
  std::string Log() { return ReadFile(logPath_); }

  std::string logPath_;
};
