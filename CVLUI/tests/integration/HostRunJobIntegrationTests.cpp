/*
 * Runs one command on several hosts through HostRunJob, with all host records pointing at one
 * local sshd. The job's updates go through a ManualExecutor installed as the main executor, so a
 * test starts a job, pumps that executor until a condition holds, and then reads the entries. The
 * tests cover the limit on parallel hosts, the cut of long output, cancelling, failures of single
 * hosts and a password typed late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/HostRunJob.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class HostRunJobTest : public ::testing::Test, protected LibraryFixture {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    // Installed before anything connects, so main-thread work is queued here and runs when a test
    // pumps it.
    MainExecutor::install(executor);
    server = std::make_unique<SshdServer>();
    // Trust the server's key once so that the job's connections ask nothing.
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
    ConnectFlow(transport, database, secrets, SecurityKeyClient{})
        .open(ConnectionPlanner(database, secrets).plan(addServerHost("trust").id), prompter)
        .session->close();
  }

  // Each call makes a separate record with its own ID, so one server can play any number of hosts.
  SSHHost addServerHost(const std::string& label) {
    auto host = addHost(label, server->host(), server->username(), server->port());
    host.passwordSecretRef = storeSecret(server->password());
    return save(host);
  }

  // The width is how many hosts may run at once. A transport passed as the last argument replaces
  // the fixture's for this job alone.
  std::unique_ptr<HostRunJob> start(const std::string& command, const std::vector<SSHHost>& hosts, int width,
                                    std::shared_ptr<ConnectPrompter> prompter = std::make_shared<ScriptedPrompter>(),
                                    std::shared_ptr<SSHTransport> through = nullptr) {
    std::vector<std::pair<UUID, std::string>> pairs;
    for (const auto& host : hosts) pairs.emplace_back(host.id, host.label);
    auto job = std::make_unique<HostRunJob>(command, pairs);
    job->start(
        through ? through : transport, database, secrets, std::move(prompter), width,
        [](std::exception_ptr error) {
          // An exception_ptr can be read only by throwing it again. The prefix lets a test see
          // that the text of a failed entry came through this function.
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            return std::string("failed: ") + e.what();
          }
        },
        SecurityKeyClient{});
    return job;
  }

  // Runs main-thread jobs until the condition holds; the limit only guards against a hang.
  void pumpUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each wait lasts at most 50 ms, so the condition and the deadline are looked at again even
    // when no job arrives.
    while (!condition() && std::chrono::steady_clock::now() < end)
      executor->waitAndRunOne(std::chrono::milliseconds(50));
    ASSERT_TRUE(condition());
  }

  // std::get throws when the entry is in another state, so a failed or cancelled host fails the
  // test here. The reference points into the entry and must not outlive it.
  static const HostCommandResult& resultOf(const HostRunJob::Entry& entry) {
    return std::get<HostRunJob::State::Finished>(entry.state.value).result;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<SSHTransport> transport = std::make_shared<LibSSH2Transport>();
  std::unique_ptr<SshdServer> server;
};

TEST_F(HostRunJobTest, TenHostsAtWidthFourNeverRunMoreThanFourAtOnce) {
  std::vector<SSHHost> hosts;
  for (int i = 0; i < 10; ++i) hosts.push_back(addServerHost("host" + std::to_string(i)));
  // Each command counts itself in and out under a lock on the server and records the count.
  const std::string command =
      "flock lock sh -c '[ -f count ] || echo 0 > count; n=$(($(cat count)+1)); echo $n > count; echo $n >> "
      "peaks';"
      "sleep 0.3; flock lock sh -c 'echo $(($(cat count)-1)) > count'; echo done; exit 7";
  auto job = start(command, hosts, 4);
  EXPECT_TRUE(job->isRunning());
  pumpUntil([&] { return !job->isRunning(); });
  EXPECT_TRUE(job->isComplete());
  ASSERT_EQ(job->entries().size(), 10u);
  for (const auto& entry : job->entries()) {
    EXPECT_EQ(resultOf(entry).output, "done\n") << entry.label;
    // A nonzero exit status is a result like any other: the host counts as finished, not as
    // failed.
    EXPECT_EQ(resultOf(entry).exitStatus, 7);
  }
  std::istringstream peaks(runCommand({"cat", (server->homeDirectory() / "peaks").string()}).standardOutput);
  std::vector<int> counts;
  for (int value; peaks >> value;) counts.push_back(value);
  // One line from each host shows that all ten commands ran. The largest number is the most that
  // overlapped, and the 0.3 second sleep gives them time to do so.
  EXPECT_EQ(counts.size(), 10u);
  EXPECT_LE(*std::max_element(counts.begin(), counts.end()), 4);
}

TEST_F(HostRunJobTest, KeepsTheTailOfLongOutput) {
  // All of it goes to standard error: the two streams are read apart, so their order is not kept.
  auto job = start("{ head -c 299999 /dev/zero | tr '\\0' a; printf b; printf '\\033[31mred\\033[0m'; } >&2",
                   {addServerHost("long")}, 4);
  pumpUntil([&] { return !job->isRunning(); });
  const auto& output = resultOf(job->entries()[0]).output;
  // The command writes 299999 + 1 + 12 = 300012 bytes. The last 262144 are kept, so 37868 bytes
  // are dropped from the front.
  ASSERT_EQ(output.size(), 262144u);
  // The tail is "b", a 5-byte colour code, "red" and a 4-byte reset, 13 bytes together. The stored
  // output keeps the codes; displayText takes them out.
  EXPECT_EQ(output.substr(output.size() - 13), "b\x1b[31mred\x1b[0m");
  EXPECT_EQ(OutputText::displayText(output.substr(output.size() - 13)), "bred");
}

TEST_F(HostRunJobTest, CancelClosesTheRunningSession) {
  // Width 1 makes the second host wait for as long as the first one sleeps, so the cancel meets
  // one running and one waiting entry.
  auto job = start("sleep 60", {addServerHost("sleeper"), addServerHost("waiting")}, 1);
  const auto sleeper = job->entries()[0].hostID;
  pumpUntil([&] { return job->entry(sleeper)->state == HostRunJob::State::running(); });
  job->cancel();
  // The waiting entry changes inside cancel() itself, before anything is pumped; the running one
  // is checked after its session has ended.
  EXPECT_EQ(job->entries()[1].state, HostRunJob::State::cancelled());
  pumpUntil([&] { return !job->isRunning(); });
  EXPECT_EQ(job->entry(sleeper)->state, HostRunJob::State::cancelled());
  // pgrep exits with a nonzero status when nothing matches. The remote process may end a little
  // after the session closes, hence the repeated check.
  EXPECT_TRUE(eventually([&] {
    return runCommand({"pgrep", "-u", server->username(), "-f", "sleep 60"}).exitCode != 0;
  }));
}

TEST_F(HostRunJobTest, FailuresStayWithTheirHost) {
  auto gone = addServerHost("gone");
  auto fine = addServerHost("fine");
  // The host is deleted from the library but still handed to the job, so it fails with
  // hostNotFound while the other host runs normally.
  remove(gone);
  // The same host is listed twice and still gets one entry, so three pairs give two entries.
  auto job = start("true", {gone, fine, gone}, 2);
  ASSERT_EQ(job->entries().size(), 2u);
  pumpUntil([&] { return !job->isRunning(); });
  EXPECT_EQ(job->entry(gone.id)->state, HostRunJob::State::failed("failed: hostNotFound"));
  EXPECT_EQ(resultOf(*job->entry(fine.id)).exitStatus, 0);
  // A finished entry is final: the late change to cancelled is ignored and the result can still be
  // read.
  job->setState(fine.id, HostRunJob::State::cancelled());
  EXPECT_EQ(resultOf(*job->entry(fine.id)).exitStatus, 0);
}

// Types the password well after the connection's operation timeout.
class SlowTypist final : public ConnectPrompter {
 public:
  SlowTypist(std::string password, std::chrono::milliseconds delay) : password_(std::move(password)), delay_(delay) {}
  HostKeyUserChoice hostKey(const HostKeyPrompt&, std::stop_token) override { return HostKeyUserChoice::cancel; }
  // Declining the plain password question leaves keyboard-interactive as this prompter's way in,
  // and that is where the delay sits.
  std::optional<PasswordAnswer> password(const PasswordRequest&, std::stop_token) override { return std::nullopt; }
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token) override {
    std::this_thread::sleep_for(delay_);
    // Gives the password once for each prompt, so the number of answers fits the request,
    // including one without prompts.
    return std::vector<SecretBytes>(request.prompts.size(), SecretBytes(std::string_view(password_)));
  }
  AgentUseChoice agentUse(const AgentUseRequest&, std::stop_token) override { return AgentUseChoice::deny; }

 private:
  std::string password_;
  std::chrono::milliseconds delay_;
};

TEST_F(HostRunJobTest, APasswordTypedAfterTheOperationTimeoutStillRuns) {
  auto host = addHost("asks", server->host(), server->username(), server->port());
  host = save(host);
  // A transport of its own, so that the short timeout does not touch the fixture's. The 2500 ms
  // typing delay is to outlast it, which shows that waiting for the user is not cut off as a
  // stalled operation.
  auto quick = std::make_shared<LibSSH2Transport>();
  quick->operationTimeout = 1;
  // The shell joins the quoted parts, so the expected text differs from the command and can only
  // come from running it.
  auto job = start("echo typed-''late", {host}, 1,
                   std::make_shared<SlowTypist>(server->password(), std::chrono::milliseconds(2500)), quick);
  pumpUntil([&] { return !job->isRunning(); });
  ASSERT_TRUE(std::holds_alternative<HostRunJob::State::Finished>(job->entries()[0].state.value));
  EXPECT_EQ(resultOf(job->entries()[0]).output, "typed-late\n");
}

}  // namespace
}  // namespace cvl
