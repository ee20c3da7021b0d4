#include "zellinedialog.h"

#include <mutex>
#include <utility>

namespace zel {
namespace {

std::mutex g_mu;
LineConfigDialogHook& Hook() {
  static LineConfigDialogHook hook;
  return hook;
}

}  // namespace

LineConfigDialogHook SetLineConfigDialogHook(LineConfigDialogHook hook) {
  std::lock_guard<std::mutex> g(g_mu);
  std::swap(Hook(), hook);
  return hook;
}

bool RunLineConfigDialog(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config) {
  LineConfigDialogHook hook;
  {
    std::lock_guard<std::mutex> g(g_mu);
    hook = Hook();
  }
  // The dialog runs without the lock: it is modal and pumps the caller's events.
  return hook && hook(owner, lineName, config);
}

}  // namespace zel
