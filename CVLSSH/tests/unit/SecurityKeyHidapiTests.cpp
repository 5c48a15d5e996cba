#include <gtest/gtest.h>

#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"

namespace cvl {
namespace {

// Without a key, discovery only proves that hidapi starts (opened by the first use, not at
// start) and that a failed open is no device; the manual test in docs/ covers a real key.
TEST(HidapiHIDDevice, PathThatIsNoDeviceDoesNotOpen) {
  EXPECT_FALSE(isLibraryLoaded("libhidapi-hidraw.so.0"));
  EXPECT_EQ(HidapiHIDDevice::open("/dev/null/no-hidraw"), nullptr);
  EXPECT_TRUE(isLibraryLoaded("libhidapi-hidraw.so.0"));
}

}  // namespace
}  // namespace cvl
