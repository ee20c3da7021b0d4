// The line-configuration dialog as a hook: the client installs its toolkit's dialog; unset, no dialog is
// shown and the edit counts as cancelled.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel {

// Shows the dialog owned by the window (0: none) over config; true with config edited when accepted.
using LineConfigDialogHook =
    std::function<bool(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config)>;

// Installs the hook (an empty function removes it); returns the previous one.
LineConfigDialogHook SetLineConfigDialogHook(LineConfigDialogHook hook);
// False without a hook or when the dialog was cancelled.
bool RunLineConfigDialog(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config);

}  // namespace zel
