#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLSync/Providers/GoogleHTTP.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

// Sync and cloud accounts name the HTTPS library when it is not installed (here: the loader
// pointed at a file that does not exist). Each case runs in a process of its own, which has not
// opened it before; no request leaves the machine.
struct MissingNetworkLibrary {
  const char* feature;
  std::function<void()> request;
  // How the feature's views put its failures.
  std::string (*text)(const std::exception&);
  const char* message;
};

class MissingNetworkLibraryText : public ::testing::TestWithParam<MissingNetworkLibrary> {};

TEST_P(MissingNetworkLibraryText, NamesTheLibrary) {
  ASSERT_FALSE(isLibraryLoaded("libcurl.so.4"));
  ::setenv("CVL_LIBRARY_LIBCURL", "/nonexistent/libcurl.so.4", 1);
  std::string shown;
  try {
    GetParam().request();
  } catch (const std::exception& error) {
    shown = GetParam().text(error);
  }
  ::unsetenv("CVL_LIBRARY_LIBCURL");
  EXPECT_EQ(shown, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Features, MissingNetworkLibraryText,
    ::testing::Values(
        MissingNetworkLibrary{"Sync",
                              [] {
                                CurlURLSession session;
                                GoogleHTTPRequest request;
                                request.url = "https://www.googleapis.com/drive/v3/files";
                                performRequest(request, session);
                              },
                              ErrorText::message,
                              "Connecting to online services needs libcurl.so.4, which is not installed."},
        MissingNetworkLibrary{"Cloud",
                              [] {
                                CloudHTTP http(std::make_shared<CurlHTTPSession>());
                                CloudHTTPRequest request;
                                request.url = "https://api.digitalocean.com/v2/droplets";
                                http.send(request);
                              },
                              ErrorText::cloudAccountMessage,
                              "Could not reach the provider: Connecting to online services needs "
                              "libcurl.so.4, which is not installed."}),
    [](const auto& info) { return std::string(info.param.feature); });

}  // namespace
}  // namespace cvl
