// zelscript [--register MODULE] FILE|-: registers MODULE when given, then runs the script in FILE.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "parser.h"
#include "script.h"
#include "zelcom.h"
#include "zelmodule.h"

namespace {

// Runs one script from a file or from standard input, after registering a COM module if asked to.
// main reads and parses the whole text before it starts COM, so a syntax error leaves nothing
// registered or run. The exit status is 2 for bad usage, unreadable input or a syntax error, 1
// when registration or the script fails, and 0 otherwise.
int Usage() {
  std::fprintf(stderr, "usage: zelscript [--register MODULE] FILE|-\n");
  return 2;
}

// Loads MODULE by its absolute path and calls its DllRegisterServer; the module stays loaded.
bool Register(const std::string& path, HMODULE& module) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) {
    std::fprintf(stderr, "zelscript: cannot find %s\n", path.c_str());
    return false;
  }
  // Goes into main's variable before the later checks, so main frees the library even when
  // registration fails.
  module = LoadLibrary(real);
  if (!module) {
    std::fprintf(stderr, "zelscript: cannot load %s: %s\n", real, zel::LoadLibraryError().c_str());
    return false;
  }
  auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllRegisterServer"));
  if (!reg) {
    std::fprintf(stderr, "zelscript: %s has no DllRegisterServer\n", real);
    return false;
  }
  HRESULT hr = reg();
  if (FAILED(hr)) {
    std::fprintf(stderr, "error 0x%08X 0 zelscript: registering %s failed.\n", static_cast<unsigned>(hr), real);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module, file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--register" && i + 1 < argc) {
      module = argv[++i];
    } else if (file.empty() && (a == "-" || a.empty() || a[0] != '-')) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();

  std::string text;
  if (file == "-") {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    text = ss.str();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zelscript: cannot read %s\n", file.c_str());
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  std::vector<zs::Statement> statements;
  std::string error;
  if (!zs::Parse(text, statements, error)) {
    std::fprintf(stderr, "zelscript: %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }

  CoInitialize(nullptr);
  HMODULE registered = nullptr;
  int status = 0;
  if (!module.empty() && !Register(module, registered)) {
    status = 1;
  } else {
    // The script lives in this inner scope so that its objects are released before the library is
    // freed and COM is shut down; their code may lie in that library.
    zs::Script script;
    status = script.Run(statements) ? 0 : 1;
  }
  if (registered) FreeLibrary(registered);
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::fflush(stdout);
  return status;
}
