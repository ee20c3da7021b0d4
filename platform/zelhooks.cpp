// The UI hooks with their headless defaults (the line-configuration dialog among them), and the table of
// 32-bit window handles.
#include "zelhooks.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "cp1252.h"
#include "zellinedialog.h"
#include "zelthreadqueue.h"

namespace {

// One mutex guards the hook slots and the window table. It is not recursive, so no hook may be
// called while it is held.
struct Hooks {
  std::mutex mu;
  zel::MessageBoxHook box;
  zel::PumpHook pump;
  zel::SoundHook sound;
  zel::LineConfigDialogHook lineConfig;
  std::map<HWND, void*> windows;
  HWND next = 1;
};

Hooks& TheHooks() {
  static Hooks h;
  return h;
}

template <typename F>
F Swap(F& slot, F hook) {
  std::lock_guard<std::mutex> g(TheHooks().mu);
  F previous = std::move(slot);
  slot = std::move(hook);
  return previous;
}

// Returns a copy, so the hook runs after the lock is released and may itself install hooks or
// register windows without deadlock.
template <typename F>
F Get(F& slot) {
  std::lock_guard<std::mutex> g(TheHooks().mu);
  return slot;
}

}  // namespace

int32_t MessageBox(HWND owner, const char* text, const char* caption, DWORD type) {
  // Null pointers become empty strings, since a std::string cannot be built from null.
  std::string t = text ? text : "";
  std::string c = caption ? caption : "";
  if (auto hook = Get(TheHooks().box)) return hook(owner, t, c, type);
  std::fprintf(stderr, "%s: %s\n", zel::Cp1252ToUtf8(c).c_str(), zel::Cp1252ToUtf8(t).c_str());
  // The low four bits select the buttons: MB_YESNO | MB_ICONQUESTION is 0x24, and 0x24 & 0xF = 4,
  // so the answer is IDYES.
  DWORD buttons = type & 0xF;
  return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

BOOL MessageBeep(DWORD type) {
  if (auto hook = Get(TheHooks().sound)) hook(type);
  return TRUE;
}

BOOL IsWindow(HWND window) { return zel::WindowFromHandle(window) ? TRUE : FALSE; }

namespace zel {

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return Swap(TheHooks().box, std::move(hook)); }
PumpHook SetPumpHook(PumpHook hook) { return Swap(TheHooks().pump, std::move(hook)); }
SoundHook SetSoundHook(SoundHook hook) { return Swap(TheHooks().sound, std::move(hook)); }
LineConfigDialogHook SetLineConfigDialogHook(LineConfigDialogHook hook) {
  return Swap(TheHooks().lineConfig, std::move(hook));
}

bool RunLineConfigDialog(uint32_t owner, const std::string& lineName, std::vector<uint8_t>& config) {
  // The dialog runs without the lock: it is modal and pumps the caller's events.
  auto hook = Get(TheHooks().lineConfig);
  return hook && hook(owner, lineName, config);
}

void PumpMessages() {
  RunPosted();
  if (auto hook = Get(TheHooks().pump)) hook();
}

// Registering the same window again returns the handle it already has; null gets 0.
HWND RegisterWindow(void* window) {
  if (!window) return 0;
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.mu);
  for (const auto& [handle, w] : h.windows)
    if (w == window) return handle;
  // Numbering goes on from the last handle instead of filling gaps: after 1 and 2 are given out
  // and 1 is removed, the next window gets 3. Once the counter wraps, the loop skips 0 and handles
  // still in use.
  HWND handle = h.next;
  while (handle == 0 || h.windows.count(handle)) ++handle;
  h.next = handle + 1;
  h.windows.emplace(handle, window);
  return handle;
}

// Removes only the table entry; an unknown handle does nothing. The table does not own windows, so
// unregister one before destroying it, or lookups keep returning its old address.
void UnregisterWindow(HWND window) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.mu);
  h.windows.erase(window);
}

// Null can only mean an unknown handle, because RegisterWindow never stores a null window.
void* WindowFromHandle(HWND window) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.mu);
  auto it = h.windows.find(window);
  return it == h.windows.end() ? nullptr : it->second;
}

}  // namespace zel
