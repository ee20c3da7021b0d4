#include "zelserialspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <limits>

namespace zel {

int32_t SpeedOf(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  return t.c_ospeed > static_cast<speed_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(t.c_ospeed);
}

bool SetSpeedOf(int fd, uint32_t speed) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = speed;
  t.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace zel
