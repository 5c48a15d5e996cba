#include "CVLUI/Connection/HostDraftError.h"

namespace cvl {

const char* HostDraftError::caseName(Case value) {
  switch (value) {
    case Case::missingAddress:
      return "missingAddress";
    case Case::invalidAddress:
      return "invalidAddress";
    case Case::invalidSerialDevice:
      return "invalidSerialDevice";
    case Case::invalidShellPath:
      return "invalidShellPath";
    case Case::invalidSerialSettings:
      return "invalidSerialSettings";
  }
  return "unknown";
}

}  // namespace cvl
