// Hex-dump trace of a device's traffic ("port.log", "socket.log"), with the safe opening of those files.
#pragma once
#include <cstdint>
#include <cstdio>

struct PortTrace {
  FILE* file = nullptr;  // nullptr while tracing is off; not owned
  uint8_t pending[16] = {};
  int32_t count = 0;
  char direction = ' ';  // ' ' after Init, 'S' sent, 'R' received, '?' after Close
  int32_t withheld = 0;  // traffic bytes left out while a ZelTraceSecret was alive

  // Binds the trace to file (which may be nullptr): nothing pending, direction ' '.
  static void Init(PortTrace* trace, FILE* file);
  // Writes out what is pending and unbinds the file (not closed); direction '?'.
  static void Close(PortTrace* trace);
  // Traces length bytes going in direction 'S' or 'R'. Lines look like
  // " S  41 42 ... (16 groups)   AB..." with an empty line at every change of direction.
  static void Write(PortTrace* trace, char direction, const void* data, int32_t length);
};

// Opens an existing trace file for writing and empties it. The file is used only when it is a regular
// file owned by the user, reached without following a symbolic link; otherwise (or when it does not exist)
// nullptr, silently.
FILE* ZelTraceOpen(const char* path);

// While at least one guard is alive, no PortTrace writes the traffic's bytes: each run of withheld
// bytes becomes one line " S  <NN bytes withheld>". Held around writes that carry a secret.
class ZelTraceSecret {
 public:
  ZelTraceSecret();
  ~ZelTraceSecret();
  ZelTraceSecret(const ZelTraceSecret&) = delete;
  ZelTraceSecret& operator=(const ZelTraceSecret&) = delete;

  static bool Active();
};
