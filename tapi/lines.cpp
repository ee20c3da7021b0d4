/*
 * Loads the configured lines from the registry, writes a line's configuration back and resolves
 * its port to a device path. A line's place in the vector equals its key number, and
 * StoreLineConfig relies on that index to find the same key again. Values that are absent or of
 * the wrong type leave the entry's defaults standing.
 */
#include "lines.h"

#include <cstdlib>

#include "zelregistry.h"
#include "zelserial.h"

namespace zeltapi {
namespace {

bool ReadValue(HKEY key, const char* name, DWORD wantedType, std::string& out) {
  DWORD type = 0, size = 0;
  // The first query only asks for type and size; the second fills a buffer of that size. Out is
  // assigned at the very end, so a failure leaves it alone.
  if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantedType) return false;
  std::string buf(size, '\0');
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return false;
  buf.resize(size);
  // Cuts the text at its first null, so a stored terminator does not count: five bytes "COM1" plus
  // null become four characters.
  if (wantedType == REG_SZ) buf = buf.c_str();
  out = std::move(buf);
  return true;
}

std::string LineKey(uint32_t index) { return std::string(kLinesKey) + "\\" + std::to_string(index); }

}  // namespace

std::vector<LineEntry> LoadLines() {
  std::vector<LineEntry> lines;
  for (uint32_t i = 0;; ++i) {
    HKEY key = nullptr;
    // The first key that cannot be opened ends the list: with keys 0, 1 and 3 there are two lines.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, LineKey(i).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
    LineEntry e;
    ReadValue(key, "Name", REG_SZ, e.name);
    std::string id;
    if (ReadValue(key, "PermanentId", REG_DWORD, id) && id.size() == 4)
      e.permanentId = static_cast<uint32_t>(static_cast<uint8_t>(id[0])) | static_cast<uint8_t>(id[1]) << 8 |
                      static_cast<uint8_t>(id[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
    ReadValue(key, "Port", REG_SZ, e.port);
    ReadValue(key, "InitString", REG_SZ, e.initString);
    std::string config;
    if (ReadValue(key, "Configuration", REG_BINARY, config)) e.config.assign(config.begin(), config.end());
    RegCloseKey(key);
    lines.push_back(std::move(e));
  }
  return lines;
}

bool StoreLineConfig(uint32_t index, const std::vector<uint8_t>& config) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, LineKey(index).c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool ok = RegSetValueEx(key, "Configuration", 0, REG_BINARY, config.data(), static_cast<DWORD>(config.size())) ==
            ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

std::string LineDevicePath(const LineEntry& line) {
  if (!line.port.empty() && line.port[0] == '/') return line.port;
  if (line.port.size() > 3 && (line.port.compare(0, 3, "COM") == 0 || line.port.compare(0, 3, "com") == 0)) {
    char* end = nullptr;
    long n = std::strtol(line.port.c_str() + 3, &end, 10);
    // The whole rest must be a number from 1 to 99: "COM12" passes, "COM12x" and "COM0" give an
    // empty path.
    if (*end == '\0' && n >= 1 && n <= 99) return zel::SerialDevicePath(static_cast<int>(n));
  }
  return {};
}

bool IsSafeDialString(const std::string& number) { return zel::IsSafeModemText(number, true); }

bool IsSafeInitString(const std::string& init) { return zel::IsSafeModemText(init, false); }

}  // namespace zeltapi
