#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

// True once the process is gone or a zombie waiting for its new parent to reap it.
bool ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::vector<ProcessInfo> processes = listProcesses();
    auto found =
        std::find_if(processes.begin(), processes.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    if (found == processes.end() || found->state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads the first line a child writes to its stdout pipe.
pid_t readPid(const ChildProcess& child) {
  std::string line;
  char c;
  while (::read(child.stdoutFd(), &c, 1) == 1 && c != '\n') line += c;
  return static_cast<pid_t>(std::stol(line));
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
  struct Case {
    std::string script;
    int code;
  };
  for (const Case& test : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + SIGTERM},
                           Case{"kill -KILL $$", 128 + SIGKILL}}) {
    ChildProcess child({"sh", "-c", test.script});
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), test.code) << test.script;
    EXPECT_FALSE(child.running());
  }
}

TEST(ChildProcess, MissingProgramThrows) {
  EXPECT_THROW(ChildProcess({"/nonexistent/cvl-program"}), std::system_error);
  EXPECT_THROW(ChildProcess({"cvl-no-such-program"}), std::system_error);
  EXPECT_THROW(ChildProcess(std::vector<std::string>{}), std::invalid_argument);
}

TEST(ChildProcess, EnvironmentOverlaySetsAndRemoves) {
  ::setenv("CVL_FIXTURE_REMOVED", "present", 1);
  ::setenv("CVL_FIXTURE_KEPT", "kept", 1);
  ChildProcess::Options options;
  options.environment = {{"CVL_FIXTURE_SET", "value with spaces"}, {"CVL_FIXTURE_REMOVED", std::nullopt}};
  CommandResult result = runCommand(
      {"sh", "-c", "echo \"$CVL_FIXTURE_SET|${CVL_FIXTURE_REMOVED-unset}|$CVL_FIXTURE_KEPT\""}, {}, options);
  EXPECT_EQ(result.standardOutput, "value with spaces|unset|kept\n");
  ::unsetenv("CVL_FIXTURE_REMOVED");
  ::unsetenv("CVL_FIXTURE_KEPT");
}

TEST(ChildProcess, RunsInWorkingDirectoryAndWritesFiles) {
  TemporaryDirectory directory;
  ChildProcess::Options options;
  options.workingDirectory = directory.path();
  options.stdoutMode = ChildProcess::Stream::file;
  options.stdoutFile = directory / "out.log";
  ChildProcess first({"pwd"}, options);
  ASSERT_EQ(first.wait(std::chrono::seconds(30)), 0);
  ChildProcess second({"echo", "again"}, options);
  ASSERT_EQ(second.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(readTextFile(directory / "out.log"), directory.path().string() + "\nagain\n");
}

TEST(ChildProcess, WritingToAnEndedReaderFailsWithoutSigpipe) {
  ChildProcess::Options options;
  options.stdinMode = ChildProcess::Stream::pipe;
  ChildProcess child({"true"}, options);
  ASSERT_EQ(child.wait(std::chrono::seconds(30)), 0);
  EXPECT_THROW(child.writeStdin("nobody reads this"), std::system_error);
}

TEST(ChildProcess, TerminateEndsARunningProcess) {
  ChildProcess child({"sleep", "300"});
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.wait(std::chrono::milliseconds(0)).has_value());
  ::kill(child.pid(), SIGSTOP);
  EXPECT_EQ(child.terminate(), 128 + SIGTERM);
}

TEST(ChildProcess, DestructionKillsTheProcessGroup) {
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::pipe;
  pid_t background;
  {
    ChildProcess child({"sh", "-c", "sleep 300 & echo $!; wait"}, options);
    background = readPid(child);
  }
  EXPECT_TRUE(ended(background));
}

TEST(ChildProcess, KillTreeReachesProcessesThatLeftTheGroup) {
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::pipe;
  // The inner shell reports its pid once setsid has moved it to a session of its own.
  ChildProcess child({"sh", "-c", "setsid sh -c 'echo $$; exec sleep 300' & wait"}, options);
  pid_t detached = readPid(child);
  ASSERT_NE(::getpgid(detached), child.pid());
  EXPECT_EQ(child.killTree(), 128 + SIGKILL);
  EXPECT_TRUE(ended(detached));
}

TEST(ChildProcess, CanDieWithTheThreadThatStartedIt) {
  std::unique_ptr<ChildProcess> child;
  std::thread starter([&] {
    ChildProcess::Options options;
    options.dieWithStartingThread = true;
    options.stdoutMode = ChildProcess::Stream::pipe;
    // The echo waits until setpriv has armed the signal and run the shell.
    child = std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", "echo $$; exec sleep 300"},
                                           options);
    EXPECT_EQ(readPid(*child), child->pid());
  });
  starter.join();
  EXPECT_EQ(child->wait(std::chrono::seconds(60)), 128 + SIGKILL);
}

TEST(RunCommand, MovesLargeDataThroughBothPipes) {
  std::string input;
  for (int i = 0; input.size() < (1 << 20); ++i) input += std::to_string(i) + "\n";
  CommandResult result = runCommand({"sh", "-c", "tee /dev/stderr; exit 7"}, input);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.standardOutput, input);
  EXPECT_EQ(result.standardError, input);
}

TEST(RunCommand, ReturnsWhenTheProgramEndsEvenIfADaemonKeepsItsOutput) {
  CommandResult result = runCommand({"sh", "-c", "sleep 300 & echo $!"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(ended(static_cast<pid_t>(std::stol(result.standardOutput))));
}

TEST(RunCommand, TimeoutKillsAndThrows) {
  EXPECT_THROW(runCommand({"sleep", "300"}, {}, {}, std::chrono::milliseconds(100)), std::runtime_error);
}

}  // namespace
}  // namespace cvl
