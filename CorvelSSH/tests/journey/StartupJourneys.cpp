#include <gtest/gtest.h>

#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

using StartupJourney = Journey;

// A start, to the shown window and a while of idling, opens none of the libraries that only
// dictation, the login-password check, security keys, TPM keys and the online services (sync,
// cloud accounts, the assistant, update checks) use: each opens its own when first used.
TEST_F(StartupJourney, AStartOpensNoLibraryOfAFeatureNotUsedYet) {
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  idle(std::chrono::milliseconds(500));
  for (const char* soname :
       {"libpocketsphinx.so.3", "libsphinxbase.so.3", "libpulse.so.0", "libpam.so.0", "libhidapi-hidraw.so.0",
        "libtss2-esys.so.0", "libtss2-tctildr.so.0", "libtss2-rc.so.0", "libcurl.so.4"}) {
    EXPECT_FALSE(isLibraryLoaded(soname)) << soname;
  }
}

}  // namespace
}  // namespace cvl::testing
