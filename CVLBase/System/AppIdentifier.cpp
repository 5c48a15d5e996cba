#include "CVLBase/System/AppIdentifier.h"

namespace cvl {

const std::string& AppIdentifier::bundleIdentifier() {
  // Never destroyed: workers still ending at exit read it after static destruction began.
  static const auto* identifier = new std::string(CVL_BUNDLE_IDENTIFIER);
  return *identifier;
}

}  // namespace cvl
