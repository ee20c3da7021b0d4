// Fuzz target: the registry file reader. What it accepts must write back and read again unchanged.
#include <cstdlib>
#include <string>

#include "zelregistryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zel::reg::Tree tree;
  std::string error;
  if (!zel::reg::Parse(text, tree, error)) return 0;
  const std::string written = zel::reg::Serialize(tree);
  zel::reg::Tree again;
  if (!zel::reg::Parse(written, again, error) || zel::reg::Serialize(again) != written) std::abort();
  return 0;
}
