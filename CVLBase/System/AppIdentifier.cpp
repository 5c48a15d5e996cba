#include "CVLBase/System/AppIdentifier.h"

namespace cvl {

const std::string& AppIdentifier::bundleIdentifier() {
  static const std::string identifier = CVL_BUNDLE_IDENTIFIER;
  return identifier;
}

}  // namespace cvl
