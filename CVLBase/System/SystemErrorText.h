#pragma once

#include <string>

namespace cvl {

// The C library's text for an error number.
std::string systemErrorText(int error);

}  // namespace cvl
