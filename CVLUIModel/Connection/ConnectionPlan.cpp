/*
 * Gives each ConnectFlowError case a fixed text, which the constructor hands to the Error base
 * class.
 */
#include "CVLUIModel/Connection/ConnectionPlan.h"

namespace cvl {

const char* ConnectFlowError::caseName(Case value) {
  switch (value) {
    case Case::missingKey:
      return "missingKey";
    case Case::missingJumpHost:
      return "missingJumpHost";
    case Case::jumpHostCycle:
      return "jumpHostCycle";
    case Case::jumpHostMissingUsername:
      return "jumpHostMissingUsername";
    case Case::hostNotFound:
      return "hostNotFound";
    case Case::missingUsername:
      return "missingUsername";
    case Case::cancelled:
      return "cancelled";
    case Case::tooManyJumpHosts:
      return "tooManyJumpHosts";
    case Case::keyOnAnotherComputer:
      return "keyOnAnotherComputer";
  }
  // Reached only by a value outside the enumeration, since all of its cases return above.
  return "unknown";
}

}  // namespace cvl
