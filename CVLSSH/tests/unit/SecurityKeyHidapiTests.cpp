#include <gtest/gtest.h>

#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"

namespace cvl {
namespace {

// Without a key, discovery only proves that hidapi starts and that a failed open is no device;
// the manual test in docs/ covers a real key.
TEST(HidapiHIDDevice, PathThatIsNoDeviceDoesNotOpen) {
  EXPECT_EQ(HidapiHIDDevice::open("/dev/null/no-hidraw"), nullptr);
}

}  // namespace
}  // namespace cvl
