#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLUI/tests/support/TemporaryPAMService.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"
#include "CVLUIModel/Lock/PAMAuthentication.h"

namespace cvl {
namespace {

using testing::TemporaryPAMService;

// Empty without CVL_SOURCE_DIR, which CTest sets.
std::string shippedService() {
  const char* root = std::getenv("CVL_SOURCE_DIR");
  if (!root) return {};
  std::ifstream file(std::filesystem::path(root) / "CorvelSSH/pam/corvelssh");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Right, wrong then right, three wrong and cancelled through the authenticator the lock uses, for
// a service that checks with pam_unix and for the service the application installs.
TEST(LockDeviceAuthentication, PAMServicesCheckTheAccountPassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating a test account and a PAM service needs root";
  TestAccount account;
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  for (const auto& contents :
       {std::string("auth required pam_unix.so\naccount required pam_unix.so\n"), shippedService()}) {
    ASSERT_FALSE(contents.empty()) << "the application's PAM service file was not found";
    TemporaryPAMService service(contents);
    ASSERT_TRUE(PAMAuthentication::isAvailable(service.name()));
    LocalDeviceAuthenticator authenticator(account.name(), true,
                                           [&](const std::string& user, const SecretBytes& password) {
                                             return PAMAuthentication::authenticate(user, password, service.name());
                                           });
    // The answers the owner types, one a question; none left is a Cancel.
    std::vector<std::string> typed;
    int asked = 0;
    authenticator.askPassword = [&](const OwnerPasswordRequest&, auto answer) {
      ++asked;
      if (typed.empty()) return answer(std::nullopt);
      auto next = std::optional(SecretBytes(std::string_view(typed.front())));
      typed.erase(typed.begin());
      answer(std::move(next));
    };
    const auto ask = [&](std::vector<std::string> passwords) {
      typed = std::move(passwords);
      asked = 0;
      std::optional<DeviceAuthResult> result;
      authenticator.authenticate("Unlock CorvelSSH", [&](DeviceAuthResult answer) { result = answer; });
      while (!result) EXPECT_TRUE(executor->waitAndRunOne(std::chrono::seconds(30)));
      return result->kind;
    };
    EXPECT_EQ(ask({account.password()}), DeviceAuthResult::Case::success) << contents;
    // Each try is an attempt of its own: a refusal leaves nothing behind for the next one.
    EXPECT_EQ(ask({"not-the-password", account.password()}), DeviceAuthResult::Case::success) << contents;
    EXPECT_EQ(asked, 2) << contents;
    EXPECT_EQ(ask({"not-the-password", "nor-this", "nor-that"}), DeviceAuthResult::Case::failed) << contents;
    EXPECT_EQ(ask({}), DeviceAuthResult::Case::cancelled) << contents;
  }
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
