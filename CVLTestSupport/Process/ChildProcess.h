#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cvl {

// A program started in its own process group. Destruction kills the whole group (SIGTERM, then
// SIGKILL after a short grace) and reaps the process, so a failing test leaves nothing behind.
class ChildProcess {
 public:
  // Where a standard stream goes: the test's own, /dev/null, a pipe to this object, or a file
  // (Options::stdoutFile/stderrFile, created 0600 and appended to).
  enum class Stream { inherit, null, pipe, file };

  struct Options {
    // Laid over the current environment: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    std::optional<std::filesystem::path> workingDirectory;
    Stream stdinMode = Stream::null;
    Stream stdoutMode = Stream::inherit;
    Stream stderrMode = Stream::inherit;
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
    // SIGKILL the program when the thread that started it ends, even by a crash, so that a dying
    // test leaves no daemon behind (setpriv --pdeathsig; the program's own children are not
    // covered). Only for processes started from a thread that outlives them.
    bool dieWithStartingThread = false;
  };

  // argv[0] without a slash is looked up in PATH. Throws std::system_error when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Parent ends of the pipes (-1 unless that stream is Stream::pipe). The object owns them.
  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }
  int stderrFd() const { return stderr_; }
  void closeStdin();
  // Writes everything to the stdin pipe (blocking). Throws std::system_error.
  void writeStdin(const std::string& text);

  // The exit code once the process has ended (128 + signal number when a signal ended it), else
  // nullopt. wait() gives up after the timeout.
  std::optional<int> tryWait();
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running() { return !tryWait().has_value(); }

  // Sends a signal to the process group.
  void signalGroup(int signal) const;
  // SIGTERM to the group, SIGKILL after the grace period; returns the exit code.
  int terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  // SIGKILLs the process and all its descendants, also those that left its process group (as
  // daemons do with setsid), and returns the exit code.
  int killTree();

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

struct CommandResult {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

// Runs a program to completion, feeding stdinText and collecting both outputs. Throws
// std::runtime_error when it does not finish within the timeout (the process is killed first).
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText = {},
                         ChildProcess::Options options = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The current environment with the overlay of ChildProcess::Options::environment applied, as
// "NAME=value" strings.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& overlay);

}  // namespace cvl
