/*
 * Maps each known-host failure to the name of its enumerator, which the error's constructor passes
 * to the Error base; a value outside the enum gives an empty string.
 */
#include "CVLCore/Trust/KnownHostError.h"

namespace cvl {

std::string_view KnownHostError::caseName(Case errorCase) {
  switch (errorCase) {
    case Case::invalidHost:
      return "invalidHost";
    case Case::invalidPort:
      return "invalidPort";
    case Case::invalidAlgorithm:
      return "invalidAlgorithm";
    case Case::invalidKey:
      return "invalidKey";
    case Case::mismatchRequiresExplicitReplacement:
      return "mismatchRequiresExplicitReplacement";
    case Case::staleReplacement:
      return "staleReplacement";
  }
  return "";
}

}  // namespace cvl
