#include "CVLBase/System/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace cvl {

namespace {

// Only the soft limit goes to 0, so that the shells the application starts get theirs back.
rlimit startingCoreLimit{};
bool lowered = false;

}  // namespace

void ProcessHardening::apply() {
  if (::getrlimit(RLIMIT_CORE, &startingCoreLimit) == 0) {
    const rlimit noCore{0, startingCoreLimit.rlim_max};
    lowered = ::setrlimit(RLIMIT_CORE, &noCore) == 0;
  }
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void ProcessHardening::restoreInChild() {
  if (lowered) ::setrlimit(RLIMIT_CORE, &startingCoreLimit);
}

}  // namespace cvl
