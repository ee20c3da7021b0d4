// Test fixture: a private temporary folder with the registry file pointed at it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zelregistry.h"

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zelreg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    regPath_ = dir_ + "/registry.reg";
    setenv("ZEL_REGISTRY", regPath_.c_str(), 1);
    // Drops what an earlier test's file left in memory.
    zel::RegistryReset();
  }
  void TearDown() override {
    zel::RegistryReset();
    unsetenv("ZEL_REGISTRY");
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing.
    std::filesystem::remove_all(dir_, ec);
  }

  // A file that cannot be opened gives an empty string, not an error.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    // Set explicitly because the umask limits the mode of a new file and an existing file keeps
    // its old one.
    chmod(path.c_str(), mode);
  }
  // "<absent>" covers any failed read, so it does not tell a missing value from a refused file.
  static std::string Default(HKEY root, const std::string& path) {
    std::string v;
    return zel::RegistryReadString(root, path, "", v) ? v : "<absent>";
  }

  std::string dir_;
  std::string regPath_;
};
