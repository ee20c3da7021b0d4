// Per-user protection of small stored secrets (the security code): sealed under a key file that only the
// user can read, kept beside the registry file.
#pragma once
#include <optional>
#include <string>

namespace zel {

// "user.key" in the registry file's folder.
std::string UserKeyPath();
// The marked, sealed text form of plain (ASCII, safe in a registry string); empty when no key can be made
// or read.
std::string ProtectUserData(const std::string& plain);
// A value without the mark is a plain one stored earlier and comes back unchanged; a marked value that does
// not open under this user's key gives nothing.
std::optional<std::string> UnprotectUserData(const std::string& stored);

}  // namespace zel
