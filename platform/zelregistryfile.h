// The registry's tree in memory and its REGEDIT4 text form (the reader checks everything it is given).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::reg {

struct Value {
  std::string name;  // as first written
  uint32_t type = 0;
  std::string data;  // REG_SZ without the NUL; REG_DWORD 4 bytes little-endian; REG_BINARY as is
};

struct Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>> children;  // by folded name
  std::map<std::string, Value> values;                    // by folded name; "" is the default value
};

// ASCII case folding of key and value names.
std::string Fold(std::string_view name);

constexpr int kRootCount = 3;

struct Tree {
  Key roots[kRootCount];  // HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE
};

extern const char* const kRootNames[kRootCount];

// Parses the text form; on failure returns false with a message naming the line and leaves out alone.
bool Parse(std::string_view text, Tree& out, std::string& error);
std::string Serialize(const Tree& tree);

}  // namespace zel::reg
