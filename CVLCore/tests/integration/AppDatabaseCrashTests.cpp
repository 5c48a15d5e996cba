#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Saves hosts until killed, writing each id to the pipe once its transaction has committed.
[[noreturn]] void writeUntilKilled(const std::filesystem::path& file, int pipe) {
  auto database = AppDatabase::openDatabase(file);
  for (int i = 0;; ++i) {
    SSHHost host;
    host.label = "host " + std::to_string(i);
    host.address = "10.0.0.1";
    host.tagIDs = {UUID(), UUID()};
    database.saveRecord(host, std::chrono::system_clock::now());
    auto line = host.id.uuidString() + " " + host.label + "\n";
    if (write(pipe, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
  }
}

TEST(AppDatabaseCrash, KilledWriterLosesNoCommittedRow) {
  TemporaryDirectory directory;
  auto file = directory / "corvelssh.sqlite";
  AppDatabase::openDatabase(file);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    writeUntilKilled(file, fds[1]);
  }
  close(fds[1]);
  std::string received;
  char buffer[4096];
  while (std::count(received.begin(), received.end(), '\n') < 300) {
    auto count = read(fds[0], buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    received.append(buffer, static_cast<std::size_t>(count));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto database = AppDatabase::openDatabase(file);
  std::istringstream lines(received.substr(0, received.rfind('\n') + 1));
  std::size_t checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    auto space = line.find(' ');
    auto host = database.fetchRecord<SSHHost>(*UUID::fromString(line.substr(0, space)));
    ASSERT_TRUE(host) << line;
    EXPECT_EQ(host->label, line.substr(space + 1));
    EXPECT_EQ(host->version, 1u);
    EXPECT_EQ(host->tagIDs.size(), 2u);
  }
  EXPECT_GE(checked, 300u);
  EXPECT_GE(database.fetchRecords<SSHHost>().size(), checked);
  auto check = runCommand({"sqlite3", file.string(), "PRAGMA integrity_check"});
  EXPECT_EQ(check.standardOutput, "ok\n") << check.standardError;
}

}  // namespace
}  // namespace cvl
