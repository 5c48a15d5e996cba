/*
 * Starts programs with posix_spawn, each leading a process group of its own, and ends them again.
 * SpawnSetup gathers the stream redirections and spawns; tryWait() then notices the exit without
 * reaping, and wait(), terminate() and killTree() build on it and on the cached exitCode_. Reaping
 * is left to the destructor, because the pid, which is also the group id, cannot be reused while
 * the zombie exists. runCommand() sits on top: it feeds stdin and collects both outputs in one
 * poll loop under a single deadline.
 */
#include "CVLTestSupport/Process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "CVLTestSupport/Process/TestMachine.h"

extern char** environ;

namespace cvl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

[[noreturn]] void throwError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes without letting a closed reader raise SIGPIPE in the test process: the signal is blocked
// for this thread and a pending one is taken back before unblocking.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeSet;
  sigset_t previous;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    sigset_t pending;
    sigpending(&pending);
    // An ignored SIGPIPE is never pending, hence the check; the zero timeout keeps sigtimedwait()
    // from blocking.
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{};
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

// Follows the shell convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int exitCodeFromWaitid(const siginfo_t& info) {
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
    for (int& fd : childEnds_) closeFd(fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Connects one standard stream of the child; returns the parent's pipe end or -1.
  int stream(int target, ChildProcess::Stream mode, const std::filesystem::path& file) {
    switch (mode) {
      case ChildProcess::Stream::inherit:
        return -1;
      case ChildProcess::Stream::null:
        posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                         0);
        return -1;
      case ChildProcess::Stream::file:
        if (target == 0) throw std::invalid_argument("stdin cannot be a file");
        if (file.empty()) throw std::invalid_argument("no file given for a redirected stream");
        // The child opens the file during the spawn, so a bad path surfaces as an error from
        // spawn(). Appending lets stdout and stderr name the same file.
        posix_spawn_file_actions_addopen(&actions_, target, file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        return -1;
      case ChildProcess::Stream::pipe: {
        int ends[2];
        // Close-on-exec keeps both ends out of children started by other threads; dup2 gives the
        // child a copy on the target number without that flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) throwError(errno, "pipe2");
        int childEnd = target == 0 ? ends[0] : ends[1];
        int parentEnd = target == 0 ? ends[1] : ends[0];
        // The dup2 takes place during the spawn, so this end must stay open until then. Afterwards
        // the destructor closes it, since a write end left open here would keep the reader from
        // ever seeing end of file.
        childEnds_.push_back(childEnd);
        posix_spawn_file_actions_adddup2(&actions_, childEnd, target);
        return parentEnd;
      }
    }
    return -1;
  }

  pid_t spawn(const std::vector<std::string>& argv, const ChildProcess::Options& options) {
    // File actions run in the order they were added, and the streams were added earlier, so
    // relative redirection paths are resolved in the parent's working directory, not in this one.
    if (options.workingDirectory)
      posix_spawn_file_actions_addchdir_np(&actions_, options.workingDirectory->c_str());
    // Own process group, so teardown can kill everything the program starts; signal mask and
    // dispositions reset, since the application ignores SIGPIPE and that would be inherited.
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child's own pid its group id, which is what kill(-pid_) relies on.
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setsigmask(&attributes_, &empty);
    posix_spawnattr_setsigdefault(&attributes_, &all);

    std::vector<std::string> command = argv;
    // setpriv sets the signal and then execs the program, so the pid stays the same. A program
    // that cannot be run then shows up as an exit code of setpriv, not as an exception from here.
    if (options.dieWithStartingThread)
      command.insert(command.begin(), {kSetpriv, "--pdeathsig", "KILL", "--"});
    std::vector<char*> args;
    for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    bool search = command[0].find('/') == std::string::npos;
    int error = search ? posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), env.data())
                       : posix_spawn(&pid, args[0], &actions_, &attributes_, args.data(), env.data());
    if (error != 0) throwError(error, "cannot start " + argv[0]);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::vector<int> childEnds_;
};

}  // namespace

// An overlay entry with a value replaces the inherited variable or adds it; one holding nullopt
// removes it from the result.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& overlay) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (!overlay.contains(name)) result.push_back(std::move(text));
  }
  for (const auto& [name, value] : overlay)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::invalid_argument("empty command line");
  SpawnSetup setup;
  try {
    stdin_ = setup.stream(0, options.stdinMode, {});
    stdout_ = setup.stream(1, options.stdoutMode, options.stdoutFile);
    stderr_ = setup.stream(2, options.stderrMode, options.stderrFile);
    pid_ = setup.spawn(argv, options);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the parent's ends are
    // closed here; the child's ends go with setup.
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
    throw;
  }
}

ChildProcess::~ChildProcess() {
  if (!tryWait()) {
    terminate();
  } else {
    // The leader has ended but is not yet reaped, so its group id cannot have been reused.
    ::kill(-pid_, SIGKILL);
  }
  // This reaps the zombie that tryWait() and terminate() left in place; from then on pid_ may
  // belong to another process and must not be signalled.
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
}

void ChildProcess::closeStdin() { closeFd(stdin_); }

// Blocks while the pipe is full, so a child that itself waits for its output to be read would
// stall both sides. A closed reader raises std::system_error with EPIPE.
void ChildProcess::writeStdin(const std::string& text) {
  if (stdin_ < 0) throw std::logic_error("stdin is not a pipe");
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = writeWithoutSigpipe(stdin_, text.data() + done, text.size() - done);
    if (n < 0) throwError(errno, "write to child stdin");
    done += static_cast<std::size_t>(n);
  }
}

std::optional<int> ChildProcess::tryWait() {
  if (exitCode_) return exitCode_;
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place until destruction, which keeps the process group id
  // reserved for the final kill.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    // With WNOHANG waitid() also returns 0 while the child still runs, and si_pid then stays 0.
    if (info.si_pid == pid_) exitCode_ = exitCodeFromWaitid(info);
  } else if (errno == ECHILD) {
    exitCode_ = -1;  // reaped elsewhere (SIGCHLD ignored, or a waitpid(-1)); the code is lost
  }
  return exitCode_;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (!tryWait()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    // Pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms, so short programs are noticed quickly. A
    // zero timeout checks just once.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return exitCode_;
}

void ChildProcess::signalGroup(int signal) const { ::kill(-pid_, signal); }

int ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (auto code = tryWait()) return *code;
  signalGroup(SIGTERM);
  // A stopped process would keep SIGTERM pending.
  signalGroup(SIGCONT);
  if (auto code = wait(grace)) return *code;
  signalGroup(SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  exitCode_ = exitCodeFromWaitid(info);
  return *exitCode_;
}

// Follows parent links instead of the process group, so descendants that moved to another group
// are found too, as long as their chain of parents still leads here.
int ChildProcess::killTree() {
  if (!tryWait()) {
    // Stopped processes cannot fork, so the tree holds still while it is collected.
    std::set<pid_t> tree{pid_};
    ::kill(pid_, SIGSTOP);
    // Repeats until a whole listing adds nothing. If 100 started 101 and that started 102, a
    // listing with 102 before 101 misses 102 in the first pass and finds it in the second.
    for (bool grew = true; grew;) {
      grew = false;
      for (const ProcessInfo& process : listProcesses())
        if (tree.contains(process.parent) && tree.insert(process.pid).second) {
          ::kill(process.pid, SIGSTOP);
          grew = true;
        }
    }
    for (pid_t member : tree) ::kill(member, SIGKILL);
  }
  // Records the exit code; if the leader had already ended, the cached code is returned.
  return terminate(std::chrono::milliseconds(0));
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText,
                         ChildProcess::Options options, std::chrono::milliseconds timeout) {
  options.stdinMode = ChildProcess::Stream::pipe;
  options.stdoutMode = ChildProcess::Stream::pipe;
  options.stderrMode = ChildProcess::Stream::pipe;
  ChildProcess child(argv, options);
  auto deadline = Clock::now() + timeout;
  CommandResult result;
  std::size_t written = 0;
  // Non-blocking, because input larger than the pipe would otherwise block here while the child
  // blocks on output nobody reads.
  int input = child.stdinFd();
  ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
  // Without input the program must see end of file at once, or one that reads stdin would hang.
  if (stdinText.empty()) child.closeStdin();
  bool outputOpen = true;
  bool errorOpen = true;
  bool draining = false;
  while (outputOpen || errorOpen) {
    pollfd fds[3] = {
        {child.stdoutFd(), POLLIN, 0}, {child.stderrFd(), POLLIN, 0}, {child.stdinFd(), POLLOUT, 0}};
    if (!outputOpen) fds[0].fd = -1;
    if (!errorOpen) fds[1].fd = -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      child.terminate(std::chrono::milliseconds(0));
      throw std::runtime_error("command timed out: " + argv[0]);
    }
    // Waking at least every 50 ms lets the loop notice that the program has ended although its
    // pipes stay open. When draining, poll only asks what is already there.
    int ready = ::poll(fds, 3, draining ? 0 : static_cast<int>(std::min<long long>(left, 50)));
    if (ready < 0 && errno != EINTR) throwError(errno, "poll");
    if (ready == 0 && draining) break;
    if (ready == 0) {
      // A daemon the program started may hold the pipes open: once the program itself has ended,
      // take what is already written and stop.
      draining = child.tryWait().has_value();
      continue;
    }
    // After closeStdin() this entry holds -1, which poll() ignores, so the stale descriptor in
    // input is not used again.
    if (fds[2].revents != 0) {
      ssize_t n = writeWithoutSigpipe(input, stdinText.data() + written, stdinText.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A program that closes its stdin early is no error: the rest of the text is dropped and its
      // output is still collected.
      if ((n < 0 && errno != EAGAIN) || written == stdinText.size()) child.closeStdin();
    }
    struct Output {
      int index;
      std::string* text;
      bool* open;
    };
    for (Output output :
         {Output{0, &result.standardOutput, &outputOpen}, Output{1, &result.standardError, &errorOpen}}) {
      // A hang-up can arrive without POLLIN, so any event leads to a read, whose result of 0 marks
      // the stream as finished.
      if (fds[output.index].revents == 0) continue;
      char buffer[8192];
      ssize_t n = ::read(fds[output.index].fd, buffer, sizeof buffer);
      if (n > 0)
        output.text->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        *output.open = false;
    }
  }
  // A program may close both outputs and still wait for input; end of file lets it finish.
  child.closeStdin();
  // Waits only for what is left of the same deadline; a negative rest becomes 0, which still
  // allows one check.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto code = child.wait(std::max(left, std::chrono::milliseconds(0)));
  if (!code) {
    child.terminate(std::chrono::milliseconds(0));
    throw std::runtime_error("command timed out: " + argv[0]);
  }
  result.exitCode = *code;
  return result;
}

}  // namespace cvl
