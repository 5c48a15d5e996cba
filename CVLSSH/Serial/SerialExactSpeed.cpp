// The kernel's termios2 record clashes with the C library's <termios.h>, so this file
// includes only the kernel's headers.
#include "CVLSSH/Serial/SerialExactSpeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace cvl::SerialExactSpeed {

int set(int fd, std::int64_t rate) {
  termios2 line{};
  if (::ioctl(fd, TCGETS2, &line) != 0) return errno;
  line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  line.c_ispeed = static_cast<speed_t>(rate);
  line.c_ospeed = static_cast<speed_t>(rate);
  if (::ioctl(fd, TCSETS2, &line) != 0) return errno;
  return 0;
}

std::int64_t outputRate(int fd) {
  termios2 line{};
  if (::ioctl(fd, TCGETS2, &line) != 0) return -1;
  return line.c_ospeed;
}

}  // namespace cvl::SerialExactSpeed
