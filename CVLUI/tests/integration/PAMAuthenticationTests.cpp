#include <gtest/gtest.h>
#include <unistd.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLUI/Settings/LocalDeviceAuthenticator.h"
#include "CVLUI/Settings/PAMAuthentication.h"

namespace cvl {
namespace {

TEST(PAMAuthentication, ChecksTheAccountPassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating a test account needs root";
  if (!PAMAuthentication::isAvailable()) GTEST_SKIP() << "PAM has no configuration here";
  TestAccount account;
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(account.password())).kind,
            DeviceAuthResult::Case::success);
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(std::string_view("wrong"))).kind,
            DeviceAuthResult::Case::failed);
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes()).kind,
            DeviceAuthResult::Case::failed);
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
