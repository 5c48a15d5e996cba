#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "CVLSync/Providers/GoogleDriveProvider.h"
#include "CVLSync/tests/integration/DriveFakeServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using drivetest::DriveFakeServer;

constexpr int rounds = 12;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Lets both writers of a round go at the same moment: GET /gate/<round> answers once two
// requests for that round have arrived.
void installGate(DriveFakeServer& drive) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> arrived;
  };
  auto gate = std::make_shared<Gate>();
  drive.intercept([gate](const drivetest::Request& request, httplib::Response& response) {
    if (request.path.rfind("/gate/", 0) != 0) return false;
    std::unique_lock lock(gate->mutex);
    ++gate->arrived[request.path];
    gate->changed.notify_all();
    gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->arrived[request.path] >= 2; });
    response.status = 200;
    return true;
  });
}

// One writer's rounds; the rounds it won, one per line.
std::string writeRounds(const std::string& origin, const std::string& caFile, const std::string& who) {
  auto session = std::make_shared<CurlURLSession>(CurlURLSession::Options{caFile, false});
  auto secrets = std::make_shared<InMemorySecretStore>();
  const std::string token = "1//refresh-token";
  secrets->write(Bytes(token.begin(), token.end()), GoogleAuthorizer::refreshTokenAccount,
                 SecretOptions::deviceOnly());
  auto auth = std::make_shared<GoogleAuthorizer>(
      secrets, session, [] { return std::chrono::system_clock::now(); },
      GoogleOAuthConfig::Endpoints{origin + "/o/oauth2/v2/auth", origin + "/token", origin + "/revoke"},
      "client.test");
  std::string won;
  for (int round = 1; round <= rounds; ++round) {
    GoogleHTTPRequest gate;
    gate.url = origin + "/gate/" + std::to_string(round);
    performRequest(gate, *session);
    GoogleDriveProvider provider(auth, session, "r" + std::to_string(round) + "-", {5, 32, [](double) {}},
                                 origin);
    try {
      const Bytes data(who.begin(), who.end());
      provider.write("index", data, WriteCondition::createOnly());
      won += std::to_string(round) + "\n";
    } catch (const SyncProviderError& error) {
      EXPECT_EQ(error, SyncProviderError::preconditionFailed());
    }
  }
  return won;
}

// The second writer, started by the race below in a process of its own under faketime.
TEST(CompareAndSwapRace, DISABLED_Writer) {
  const auto won = writeRounds(env("CVL_CAS_ORIGIN"), env("CVL_CAS_CA"), "child");
  std::ofstream(env("CVL_CAS_OUT")) << won;
}

TEST(CompareAndSwapRace, AFastClockInAnotherProcessNeverCommitsASecondFirstVersion) {
  if (std::system("command -v faketime >/dev/null 2>&1") != 0)
    GTEST_SKIP() << missingPackage("faketime", "faketime is not installed");
  DriveFakeServer drive;
  installGate(drive);
  TemporaryDirectory folder("cvl-cas-race");
  const auto out = folder / "child-won";
  ChildProcess::Options options;
  options.environment = {{"CVL_CAS_ORIGIN", drive.origin()},
                         {"CVL_CAS_CA", drive.https().caFile()},
                         {"CVL_CAS_OUT", out.string()},
                         // libfaketime is preloaded ahead of the sanitizer runtime.
                         {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  options.stdoutMode = ChildProcess::Stream::null;
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  ChildProcess child({"faketime", "-f", "+15m", self, "--gtest_filter=CompareAndSwapRace.DISABLED_Writer",
                      "--gtest_also_run_disabled_tests"},
                     options);
  const auto parentWon = writeRounds(drive.origin(), drive.https().caFile(), "parent");
  ASSERT_EQ(child.wait(std::chrono::minutes(3)), 0);
  std::ifstream in(out);
  const std::string childWon((std::istreambuf_iterator<char>(in)), {});

  for (int round = 1; round <= rounds; ++round) {
    const std::string line = std::to_string(round) + "\n";
    const bool parent = ("\n" + parentWon).find("\n" + line) != std::string::npos;
    const bool other = ("\n" + childWon).find("\n" + line) != std::string::npos;
    EXPECT_FALSE(parent && other) << "round " << round;
    int committed = 0;
    for (const auto& file : drive.filesNamed("r" + std::to_string(round) + "-index")) {
      if (file.appProperties.value("cvlOK", "") == "1") ++committed;
    }
    EXPECT_LE(committed, 1) << "round " << round;
    EXPECT_EQ(committed, (parent || other) ? 1 : 0) << "round " << round;
  }
}

}  // namespace
}  // namespace cvl
