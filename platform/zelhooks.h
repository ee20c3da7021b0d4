// What the engine needs of the window system: message box, message pump, sounds and window handles.
// Headless by default; the client installs its toolkit's versions, tests install recorders.
#pragma once
#include <functional>
#include <string>

#include "zeltypes.h"

// A 32-bit window handle (0 is none), mapped to the toolkit's window through a table.
using HWND = uint32_t;

// Message box styles and answers.
constexpr DWORD MB_OK = 0x0;
constexpr DWORD MB_OKCANCEL = 0x1;
constexpr DWORD MB_YESNOCANCEL = 0x3;
constexpr DWORD MB_YESNO = 0x4;
constexpr DWORD MB_ICONHAND = 0x10;
constexpr DWORD MB_ICONSTOP = MB_ICONHAND;
constexpr DWORD MB_ICONERROR = MB_ICONHAND;
constexpr DWORD MB_ICONQUESTION = 0x20;
constexpr DWORD MB_ICONEXCLAMATION = 0x30;
constexpr DWORD MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr DWORD MB_ICONASTERISK = 0x40;
constexpr DWORD MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr DWORD MB_SIMPLEBEEP = 0xFFFFFFFF;  // MessageBeep only
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// Shows text (Windows-1252) with caption; the default writes "caption: text" to stderr and answers IDOK
// (IDYES for a yes/no box).
int32_t MessageBox(HWND owner, const char* text, const char* caption, DWORD type);
// Plays the system sound for type (an MB_ICON* value, MB_OK or MB_SIMPLEBEEP); default: nothing.
BOOL MessageBeep(DWORD type);
// TRUE when the handle names a window in the table.
BOOL IsWindow(HWND window);

namespace zel {

using MessageBoxHook = std::function<int32_t(HWND owner, const std::string& text, const std::string& caption,
                                             DWORD type)>;
using PumpHook = std::function<void()>;
using SoundHook = std::function<void(DWORD type)>;

// Each setter installs a hook (an empty function restores the default) and returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
PumpHook SetPumpHook(PumpHook hook);
SoundHook SetSoundHook(SoundHook hook);

// Lets the caller's message queue run (while a long operation waits): runs the items posted to the
// calling thread, then the pump hook (the default hook does nothing).
void PumpMessages();

// The window table: a toolkit window gets a 32-bit handle that stays unique until it is removed.
HWND RegisterWindow(void* window);
void UnregisterWindow(HWND window);
// The toolkit window of a handle, or null.
void* WindowFromHandle(HWND window);

// Installs hooks for the lifetime of the guard (tests).
class ScopedHooks {
 public:
  ScopedHooks(MessageBoxHook box, PumpHook pump, SoundHook sound)
      : box_(SetMessageBoxHook(std::move(box))), pump_(SetPumpHook(std::move(pump))),
        sound_(SetSoundHook(std::move(sound))) {}
  ~ScopedHooks() {
    SetMessageBoxHook(std::move(box_));
    SetPumpHook(std::move(pump_));
    SetSoundHook(std::move(sound_));
  }
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;

 private:
  MessageBoxHook box_;
  PumpHook pump_;
  SoundHook sound_;
};

}  // namespace zel
