#pragma once

#include <cstdint>

namespace cvl::SerialExactSpeed {

// Sets input and output speed of the terminal `fd` to exactly `rate` bits per second
// (termios2 with BOTHER), leaving the other attributes as they are. 0, or the errno.
int set(int fd, std::int64_t rate);
// The output speed of `fd` in bits per second as the driver reports it, or -1 with errno.
std::int64_t outputRate(int fd);

}  // namespace cvl::SerialExactSpeed
