#include "CVLCore/Cloud/CloudHostLink.h"

namespace cvl {

bool CloudHostLink::isWithinLimits() const {
  return !instanceID.empty() && instanceID.size() <= maxInstanceIDBytes && scope.size() <= maxScopeBytes &&
         region.size() <= maxRegionBytes && state.size() <= maxStateBytes &&
         imported.tagIDs.size() <= maxImportedTagIDs;
}

}  // namespace cvl
