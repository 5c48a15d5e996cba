/*
 * Checks the order of steps in MoshSessions::connect and the clean-up of Mosh settings. The
 * connect tests replace the SSH connection, the probe, the bootstrap and the opening of the shell
 * with callbacks that note what they were given. The recording session links them: bootstrap
 * changes its step, and close() logs the step it finds, which shows when SSH was closed.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLUIModel/Connection/MoshSessions.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"

namespace cvl {
namespace {

// Each close() appends the current step, so the list gives both the number of closes and how far
// the connection had come.
class RecordingSession final : public SSHSession {
 public:
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    return nullptr;
  }
  SSHCommandResult execute(const std::string&) override { return {}; }
  void close() override { closes.push_back(step); }
  std::string step = "open";
  std::vector<std::string> closes;
};

// The connector's lambdas capture this, so the object must stay in place and outlive the connector
// it returns.
struct Calls {
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
  std::optional<MoshBootstrap::Options> bootstrapped;
  std::optional<std::string> openedHost;
  std::int64_t openedColumns = 0;
  std::int64_t openedRows = 0;
  bool probed = false;
  bool bootstrapFails = false;

  MoshConnector connector() {
    MoshConnector connector;
    connector.bootstrap = [this](SSHSession&, const MoshBootstrap::Options& options) {
      bootstrapped = options;
      // Set before the possible throw, so a failed bootstrap also counts as reached.
      session->step = "bootstrap";
      if (bootstrapFails) throw MoshError::serverNotInstalled();
      return MoshBootstrap::Connect{60001, MoshKey{Bytes(16, 1)}};
    };
    connector.open = [this](const std::string& host, std::int64_t, const MoshKey&, std::int64_t columns,
                            std::int64_t rows, std::stop_token) -> std::shared_ptr<SSHShell> {
      openedHost = host;
      openedColumns = columns;
      openedRows = rows;
      // A null shell is enough, as the tests look only at the arguments.
      return nullptr;
    };
    return connector;
  }
};

MoshPlan plan() {
  MoshPlan plan;
  plan.ssh.label = "box";
  plan.ssh.endpoint = {"box.example", 22, "me"};
  plan.options.serverPath = "  /opt/mosh-server";
  return plan;
}

TEST(MoshSessionsTest, ConnectRunsTheStepsInOrder) {
  Calls calls;
  // The size of 0 by -3 is out of range on purpose: both values reach open() as 1. The spaces in
  // front of the server path are gone by the time bootstrap sees it.
  MoshSessions::connect(
      plan(), calls.connector(), [&](std::stop_token) { return calls.session; },
      [&](SSHSession&) { calls.probed = true; }, 0, -3, {});
  EXPECT_TRUE(calls.probed);
  EXPECT_EQ(calls.session->closes, std::vector<std::string>{"bootstrap"});
  EXPECT_EQ(calls.bootstrapped->serverPath, "/opt/mosh-server");
  EXPECT_EQ(calls.openedHost, "box.example");
  EXPECT_EQ(calls.openedColumns, 1);
  EXPECT_EQ(calls.openedRows, 1);
}

TEST(MoshSessionsTest, FailuresAndCancellationCloseSSHAndNeverOpen) {
  Calls failing;
  failing.bootstrapFails = true;
  // The probe is an empty function here, which connect() accepts.
  EXPECT_THROW(MoshSessions::connect(plan(), failing.connector(),
                                     [&](std::stop_token) { return failing.session; }, {}, 80, 24, {}),
               MoshError);
  EXPECT_EQ(failing.session->closes.size(), 1u);
  EXPECT_FALSE(failing.openedHost);

  Calls cancelled;
  std::stop_source stop;
  EXPECT_THROW(MoshSessions::connect(
                   plan(), cancelled.connector(),
                   [&](std::stop_token) {
                     // The stop arrives while SSH is connecting, yet a session is still returned.
                     // connect() has to notice the stop afterwards and close that session before
                     // bootstrap, so the logged step is still "open".
                     stop.request_stop();
                     return cancelled.session;
                   },
                   {}, 80, 24, stop.get_token()),
               CancellationError);
  EXPECT_EQ(cancelled.session->closes, std::vector<std::string>{"open"});
  EXPECT_FALSE(cancelled.bootstrapped);
  EXPECT_FALSE(cancelled.openedHost);
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

TEST(MoshSettingsNormalizationTest, TrimsChecksAndDropsEmptySettings) {
  // An empty port range becomes no value, while the path loses its spaces and tab.
  EXPECT_EQ(normalizedMoshSettings({"  /opt/mosh-server\t", ""}),
            (MoshSettings{"/opt/mosh-server", std::nullopt}));
  // When nothing remains in either field, the whole result is empty rather than a MoshSettings
  // with two empty fields.
  EXPECT_EQ(normalizedMoshSettings({"   ", std::nullopt}), std::nullopt);
  EXPECT_EQ(normalizedMoshSettings({std::nullopt, " 60000-61000 "}),
            (MoshSettings{std::nullopt, "60000-61000"}));
  for (const std::string& path : std::vector<std::string>{"-x", "my mosh", std::string(1025, 'a')}) {
    EXPECT_THROW(
        {
          try {
            // The range is invalid too, so this also fixes the order: the path is checked first
            // and its error wins.
            normalizedMoshSettings({path, "bad"});
          } catch (const MoshSettingsError& error) {
            EXPECT_EQ(error, MoshSettingsError::invalidServerPath());
            // Thrown again so that the surrounding EXPECT_THROW sees it.
            throw;
          }
        },
        MoshSettingsError);
  }
  // In turn: a reversed range, a port of zero, one above 65535, a letter among the digits, a
  // missing end, and too many parts.
  for (const std::string& range :
       std::vector<std::string>{"61000:60000", "0", "70000", "600a0", "60000:", "1:2:3"}) {
    EXPECT_THROW(normalizedMoshSettings({std::nullopt, range}), MoshSettingsError) << range;
  }
}

}  // namespace
}  // namespace cvl
