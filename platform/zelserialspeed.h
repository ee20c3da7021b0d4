// Line speeds through the kernel's termios2 request, so that any speed can be set (its header cannot
// meet <termios.h> in one source file).
#pragma once
#include <cstdint>

namespace zel {

// The output speed in force, -1 on failure.
int32_t SpeedOf(int fd);
// Sets both directions to speed.
bool SetSpeedOf(int fd, uint32_t speed);

}  // namespace zel
