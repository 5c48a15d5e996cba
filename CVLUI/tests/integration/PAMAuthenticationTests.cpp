/*
 * Checks login passwords against real PAM, and the retry rules of the authenticator that sits in
 * front of such a check. The first test needs root for its temporary account, the second makes the
 * library impossible to load, and the third swaps PAM for a lambda and pumps a manual executor, so
 * it needs neither. The first two expect that nothing in their process has opened libpam before
 * them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"
#include "CVLUIModel/Lock/PAMAuthentication.h"

namespace cvl {
namespace {

// PAM is opened by the first check, not at start.
TEST(PAMAuthentication, ChecksTheAccountPassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating a test account needs root";
  if (!PAMAuthentication::isAvailable()) GTEST_SKIP() << "PAM has no configuration here";
  // Placed after isAvailable() so that it also shows that asking for availability does not load
  // the library.
  EXPECT_FALSE(isLibraryLoaded("libpam.so.0"));
  TestAccount account;
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(account.password())).kind,
            DeviceAuthResult::Case::success);
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes(std::string_view("wrong"))).kind,
            DeviceAuthResult::Case::failed);
  // An empty password is an ordinary refusal, not a cancel.
  EXPECT_EQ(PAMAuthentication::authenticate(account.name(), SecretBytes()).kind,
            DeviceAuthResult::Case::failed);
  EXPECT_TRUE(isLibraryLoaded("libpam.so.0"));
}

// This process has not opened PAM yet; the loader is pointed at a file that does not exist.
TEST(PAMAuthentication, NamesTheLibraryWhenItIsMissing) {
  ::setenv("CVL_LIBRARY_LIBPAM", "/nonexistent/libpam.so.0", 1);
  // The account does not have to exist, since the library is missing before any password can be
  // checked.
  const auto result = PAMAuthentication::authenticate("someone", SecretBytes(std::string_view("secret")));
  ::unsetenv("CVL_LIBRARY_LIBPAM");
  EXPECT_EQ(result, DeviceAuthResult::failed(
                        "Checking the login password needs libpam.so.0, which is not installed."));
}

// Each run scripts the answers, records the questions and pumps the executor until a result
// arrives.
TEST(LocalDeviceAuthenticator, AsksAgainAfterARefusalUpToThreeTimes) {
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  LocalDeviceAuthenticator authenticator(
      "someone", true, [](const std::string& user, const SecretBytes& password) {
        // The "no" given here does not reach the caller: after three refusals the authenticator
        // reports its own text, as expected below.
        return user == "someone" && password == SecretBytes(std::string_view("right"))
                   ? DeviceAuthResult::success()
                   : DeviceAuthResult::failed("no");
      });
  EXPECT_FALSE(authenticator.canAuthenticate()) << "nothing can ask yet";

  std::vector<std::optional<std::string>> typed;
  std::vector<OwnerPasswordRequest> asked;
  authenticator.askPassword = [&](const OwnerPasswordRequest& request, auto reply) {
    asked.push_back(request);
    // A scripted nullopt and an exhausted script both answer with a cancel. A fourth question
    // after three wrong passwords would therefore end as cancelled and not as failed.
    auto answer = typed.empty() ? std::nullopt : typed.front();
    if (!typed.empty()) typed.erase(typed.begin());
    reply(answer ? std::optional(SecretBytes(std::string_view(*answer))) : std::nullopt);
  };
  ASSERT_TRUE(authenticator.canAuthenticate());
  const auto authenticate = [&](std::vector<std::optional<std::string>> answers) {
    typed = std::move(answers);
    asked.clear();
    std::optional<DeviceAuthResult> result;
    authenticator.authenticate("Sign in with work", [&](DeviceAuthResult answer) { result = answer; });
    while (!result) EXPECT_TRUE(executor->waitAndRunOne(std::chrono::seconds(30)));
    return *result;
  };
  // The variable cancel is left without a value, which is what the reply uses for a cancel.
  const std::optional<std::string> right = "right", wrong = "wrong", cancel;

  EXPECT_EQ(authenticate({wrong, right}), DeviceAuthResult::success());
  // The last field is false for the first question and true for the one that follows a refusal.
  EXPECT_EQ(asked, (std::vector<OwnerPasswordRequest>{{"Sign in with work", "someone", false},
                                                      {"Sign in with work", "someone", true}}));
  EXPECT_EQ(authenticate({wrong, wrong, wrong}),
            DeviceAuthResult::failed("This computer's login password for \"someone\" was not accepted."));
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(authenticate({wrong, cancel}), DeviceAuthResult::cancelled()) << "only the user's Cancel cancels";
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
