#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLUI/Settings/LocalDeviceAuthenticator.h"
#include "CVLUI/Settings/PAMAuthentication.h"

namespace cvl {
namespace {

// PAM is opened by the first check, not at start.
TEST(PAMAuthentication, ChecksTheAccountPassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating a test account needs root";
  if (!PAMAuthentication::isAvailable()) GTEST_SKIP() << "PAM has no configuration here";
  EXPECT_FALSE(isLibraryLoaded("libpam.so.0"));
  TestAccount account;
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(account.password())).kind,
            DeviceAuthResult::Case::success);
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(std::string_view("wrong"))).kind,
            DeviceAuthResult::Case::failed);
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes()).kind,
            DeviceAuthResult::Case::failed);
  EXPECT_TRUE(isLibraryLoaded("libpam.so.0"));
}

// This process has not opened PAM yet; the loader is pointed at a file that does not exist.
TEST(PAMAuthentication, NamesTheLibraryWhenItIsMissing) {
  ::setenv("CVL_LIBRARY_LIBPAM", "/nonexistent/libpam.so.0", 1);
  const auto result = PAMAuthentication::authenticate("someone", SecretBytes(std::string_view("secret")));
  ::unsetenv("CVL_LIBRARY_LIBPAM");
  EXPECT_EQ(result, DeviceAuthResult::failed(
                        "Checking the login password needs libpam.so.0, which is not installed."));
}

TEST(LocalDeviceAuthenticator, AsksThenChecksOffTheMainThread) {
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  LocalDeviceAuthenticator authenticator(
      "someone", true, [](const std::string& user, const SecretBytes& password) {
        return user == "someone" && password == SecretBytes(std::string_view("right"))
                   ? DeviceAuthResult::success()
                   : DeviceAuthResult::failed("no");
      });
  EXPECT_FALSE(authenticator.canAuthenticate()) << "nothing can ask yet";

  std::optional<std::string> answer = "right";
  authenticator.askPassword = [&](const std::string&, auto reply) {
    reply(answer ? std::optional(SecretBytes(std::string_view(*answer))) : std::nullopt);
  };
  ASSERT_TRUE(authenticator.canAuthenticate());
  std::vector<DeviceAuthResult> results;
  for (auto typed : {std::optional<std::string>("right"), std::optional<std::string>("wrong"),
                     std::optional<std::string>()}) {
    answer = typed;
    const auto before = results.size();
    authenticator.authenticate("reason", [&](DeviceAuthResult result) { results.push_back(result); });
    while (results.size() == before) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(30)));
  }
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], DeviceAuthResult::success());
  EXPECT_EQ(results[1], DeviceAuthResult::failed("no"));
  EXPECT_EQ(results[2], DeviceAuthResult::cancelled());
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
