#include "CVLBase/System/SystemErrorText.h"

#include <cstring>

namespace cvl {

std::string systemErrorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace cvl
