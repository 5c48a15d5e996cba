#include <gtest/gtest.h>

#include <future>

#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

using StartupJourney = Journey;

// A start, to the shown window and a while of idling, opens none of the libraries that only
// dictation, the login-password check, security keys, TPM keys, the online services (sync,
// cloud accounts, the assistant, update checks), the keyring and the desktop's applications for
// files use: each opens its own when first used.
TEST_F(StartupJourney, AStartOpensNoLibraryOfAFeatureNotUsedYet) {
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  idle(std::chrono::milliseconds(500));
  for (const char* soname :
       {"libpocketsphinx.so.3", "libsphinxbase.so.3", "libpulse.so.0", "libpam.so.0", "libhidapi-hidraw.so.0",
        "libtss2-esys.so.0", "libtss2-tctildr.so.0", "libtss2-rc.so.0", "libcurl.so.4", "libsecret-1.so.0",
        "libgio-2.0.so.0", "libgobject-2.0.so.0"}) {
    EXPECT_FALSE(isLibraryLoaded(soname)) << soname;
  }
}

// The first secret the user stores, after a start that did not open libsecret, reaches the
// keyring.
TEST_F(StartupJourney, TheFirstStoredSecretOpensTheKeyringLibrary) {
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  EXPECT_FALSE(isLibraryLoaded("libsecret-1.so.0"));
  ASSERT_NO_FATAL_FAILURE(generateKey("first key"));
  EXPECT_TRUE(isLibraryLoaded("libsecret-1.so.0"));
  const auto keys = model().library().keys;
  ASSERT_EQ(keys.size(), 1u);
  const auto store = model().secrets().workerStore();
  const auto secret =
      std::async(std::launch::async, [&] { return store->read(keys.front().privateKeySecretRef); }).get();
  ASSERT_TRUE(secret);
  EXPECT_NE(std::string(secret->text()).find("OPENSSH PRIVATE KEY"), std::string::npos);
}

}  // namespace
}  // namespace cvl::testing
