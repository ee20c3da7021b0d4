// A temp folder in which a zelscript script runs against the engine, and the text of what it printed on
// each stream with its exit status, as the expected files of the script tests hold it.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace scripttest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

template <class Case>
class ScriptFixture : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelscriptXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Runs zelscript over text with the engine (by default the one built) registered in a registry of its
  // own; the wait status.
  int RunScript(const std::string& text, const std::string& engine = KELMIN32_PATH) {
    fs::path script = dir_ / "script.zs";
    std::ofstream(script) << text;
    std::string command = "ZEL_REGISTRY='" + (dir_ / "registry.reg").string() + "' '" ZELSCRIPT_PATH
                          "' --register '" + engine + "' '" + script.string() + "' >'" +
                          (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    return std::system(command.c_str());
  }

  // What the last script printed, then its exit status.
  std::string Transcript(int status) const {
    return ReadAll(dir_ / "out") + "--- stderr\n" + ReadAll(dir_ / "err") + "--- exit " +
           std::to_string(WEXITSTATUS(status)) + "\n";
  }

  fs::path dir_;
};

}  // namespace scripttest
