/*
 * Reads and sets line speeds with termios2, which carries the speed as a number beside the flag
 * bits, so a rate without its own constant works too.
 */
#include "zelserialspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <limits>

namespace zel {
namespace {

// Speeds with a constant of their own keep it, so that the usual speed calls read them back.
struct Standard {
  uint32_t speed;
  tcflag_t constant;
};
constexpr Standard kStandard[] = {{300, B300},       {1200, B1200},     {2400, B2400},     {4800, B4800},
                                  {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                  {115200, B115200}, {230400, B230400}, {460800, B460800}};

tcflag_t ConstantFor(uint32_t speed) {
  for (const Standard& s : kStandard)
    if (s.speed == speed) return s.constant;
  return BOTHER;
}

}  // namespace

int32_t SpeedOf(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  // -1 means failure, so a speed too large for the signed result is reported that way as well.
  return t.c_ospeed > static_cast<speed_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(t.c_ospeed);
}

bool SetSpeedOf(int fd, uint32_t speed) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  const tcflag_t constant = ConstantFor(speed);
  // Both directions' old bits must go before the new ones are merged in. 9600 then sets B9600
  // twice, 28800 sets BOTHER twice and takes its rate from the fields below.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= constant | (constant << IBSHIFT);
  t.c_ispeed = speed;
  t.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace zel
