// The configured lines, read from HKEY_CURRENT_USER\Software\Zel\Lines\0, 1, ... (consecutive keys).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zeltapi {

inline constexpr const char* kLinesKey = "Software\\Zel\\Lines";

struct LineEntry {
  std::string name;         // "Name"
  uint32_t permanentId = 0; // "PermanentId" (REG_DWORD)
  std::string port;         // "Port": "COMn" or an absolute device path
  std::string initString;   // "InitString": empty for the layer's own
  std::vector<uint8_t> config;  // "Configuration" (REG_BINARY); empty: the defaults
};

std::vector<LineEntry> LoadLines();
// Writes the line's "Configuration"; false when the line does not exist or the write failed.
bool StoreLineConfig(uint32_t index, const std::vector<uint8_t>& config);
// The device path of a line's port, empty when it names none.
std::string LineDevicePath(const LineEntry& line);
// Text that may go into a modem command (zel::IsSafeModemText).
bool IsSafeDialString(const std::string& number);
bool IsSafeInitString(const std::string& init);

}  // namespace zeltapi
