#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

// Security keys and TPM keys name the library that is not installed (here: the loader pointed
// at a file that does not exist). Each case runs in a process of its own, which has opened
// neither before.
struct MissingKeyLibrary {
  const char* variable;
  std::function<void()> use;
  const char* message;
};

class MissingKeyLibraryText : public ::testing::TestWithParam<MissingKeyLibrary> {};

TEST_P(MissingKeyLibraryText, NamesTheLibrary) {
  ::setenv(GetParam().variable, "/nonexistent/library.so", 1);
  std::string shown;
  try {
    GetParam().use();
  } catch (const HardwareKeyError& error) {
    shown = ErrorText::message(error);
  }
  ::unsetenv(GetParam().variable);
  EXPECT_EQ(shown, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, MissingKeyLibraryText,
    ::testing::Values(
        MissingKeyLibrary{"CVL_LIBRARY_LIBHIDAPI_HIDRAW", [] { HidapiHIDDevice::findSecurityKey(); },
                          "Using a security key needs libhidapi-hidraw.so.0, which is not installed."},
        MissingKeyLibrary{"CVL_LIBRARY_LIBTSS2_ESYS", [] { TPMDevice::checkAvailable(); },
                          "Using the TPM needs libtss2-esys.so.0, which is not installed."},
        MissingKeyLibrary{"CVL_LIBRARY_LIBTSS2_TCTILDR", [] { TPMDevice::checkAvailable(); },
                          "Using the TPM needs libtss2-tctildr.so.0, which is not installed."}));

}  // namespace
}  // namespace cvl
