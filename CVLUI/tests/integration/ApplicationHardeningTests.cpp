#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CVLTestSupport/Process/ApplicationProfile.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

fs::path applicationPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "corvelssh";
}

// The owner of the process's /proc entries: the kernel gives those of a process that is not
// dumpable to root, whoever runs it.
uid_t procOwner(pid_t pid) {
  struct stat status {};
  if (::stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &status) != 0)
    return static_cast<uid_t>(-1);
  return status.st_uid;
}

// The soft limit on core files, as /proc/<pid>/limits shows it.
std::string softCoreLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  const std::string name = "Max core file size";
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with(name)) continue;
    std::istringstream values(line.substr(name.size()));
    std::string soft;
    values >> soft;
    return soft;
  }
  return {};
}

// The running application, started by an ordinary user, cannot be attached to or have its memory
// read by that user's other processes, and writes no core file.
TEST(ApplicationHardening, TheRunningApplicationIsNotDumpable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the application as another user";
  if (!fs::exists(applicationPath())) GTEST_SKIP() << "the application is not built";
  TemporaryDirectory folder("cvl-hardening");
  ChildProcess::Options options;
  options.environment = applicationProfile(folder.path());
  for (const char* sub : {"home", "config", "data", "runtime"})
    ASSERT_EQ(::chown((folder / sub).c_str(), kNobody, kNobody), 0);
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::null;
  const std::vector<std::string> asNobody = {
      "setpriv",        "--reuid", std::to_string(kNobody), "--regid", std::to_string(kNobody),
      "--clear-groups", "--"};

  // The same user's ordinary process, for contrast.
  auto sleeperArguments = asNobody;
  sleeperArguments.insert(sleeperArguments.end(), {"sleep", "600"});
  ChildProcess sleeper(sleeperArguments, options);
  auto applicationArguments = asNobody;
  applicationArguments.push_back(applicationPath().string());
  ChildProcess application(applicationArguments, options);

  // Hardening comes first in the application; its database appears later in its start.
  const auto database = folder / "data" / "CorvelSSH" / "corvelssh.sqlite";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(database) && application.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(database));
  ASSERT_TRUE(application.running());
  while (procOwner(sleeper.pid()) != kNobody && sleeper.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(procOwner(sleeper.pid()), kNobody);
  EXPECT_EQ(procOwner(application.pid()), 0u);
  EXPECT_EQ(softCoreLimit(application.pid()), "0");
  application.terminate();
  sleeper.terminate();
}

}  // namespace
}  // namespace cvl
