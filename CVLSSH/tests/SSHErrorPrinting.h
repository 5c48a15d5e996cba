#pragma once

#include <ostream>

#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

// Readable failure messages for GoogleTest.
inline void PrintTo(const SSHError& error, std::ostream* out) { *out << error.what(); }
inline void PrintTo(const HardwareKeyError& error, std::ostream* out) { *out << error.what(); }

}  // namespace cvl
