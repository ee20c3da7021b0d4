// Fuzz target: a line configuration as read from the registry. Whatever is taken in encodes back to the
// same bytes; nothing else is taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lineconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeltapi::LineConfig c;
  if (zeltapi::DecodeLineConfig(data, size, c)) {
    std::vector<uint8_t> again = zeltapi::EncodeLineConfig(c);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  }
  return 0;
}
