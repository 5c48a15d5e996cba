#include "CVLUIModel/Connection/HostDraftError.h"

namespace cvl {

const char* HostDraftError::caseName(Case value) {
  switch (value) {
    case Case::environment:
      return "environment";
    case Case::missingAddress:
      return "missingAddress";
    case Case::invalidAddress:
      return "invalidAddress";
    case Case::invalidPort:
      return "invalidPort";
    case Case::missingName:
      return "missingName";
    case Case::groupCycle:
      return "groupCycle";
    case Case::missingProxyHost:
      return "missingProxyHost";
    case Case::invalidProxyHost:
      return "invalidProxyHost";
    case Case::invalidProxyPort:
      return "invalidProxyPort";
    case Case::jumpHostIsSelf:
      return "jumpHostIsSelf";
    case Case::jumpHostCycle:
      return "jumpHostCycle";
    case Case::invalidSerialDevice:
      return "invalidSerialDevice";
    case Case::invalidShellPath:
      return "invalidShellPath";
    case Case::invalidSerialSettings:
      return "invalidSerialSettings";
    case Case::refusedLocalVariable:
      return "refusedLocalVariable";
  }
  return "unknown";
}

}  // namespace cvl
