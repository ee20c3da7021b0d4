// A private registry file in a temporary folder, used by the process while the object lives.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "zelregistry.h"

namespace clientengine {

class TempRegistry {
 public:
  TempRegistry() {
    char tmpl[] = "/tmp/zelclientXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("ZEL_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    zel::RegistryReset();
  }
  ~TempRegistry() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace clientengine
