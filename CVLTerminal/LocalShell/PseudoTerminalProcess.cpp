#include "CVLTerminal/LocalShell/PseudoTerminalProcess.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "CVLBase/System/ProcessHardening.h"

namespace cvl {

namespace {

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::system_category()); }

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const auto& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A descriptor above the standard three, so that moving it onto them in the child
// cannot overwrite itself.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// Runs in the child of a threaded process: async-signal-safe calls only.
[[noreturn]] void becomeChild(int terminal, long descriptorLimit, const char* path, char* const* arguments,
                              char* const* environment, const char* workingDirectory) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaultAction, nullptr);
  }
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ProcessHardening::restoreInChild();

  if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(127);
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::dup2(terminal, stream) < 0) ::_exit(127);
  }
  if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
    for (long fd = STDERR_FILENO + 1; fd < descriptorLimit; ++fd) ::close(static_cast<int>(fd));
  }
  // Without its working directory the shell starts where the application runs.
  [[maybe_unused]] const int changed = ::chdir(workingDirectory);
  ::execve(path, arguments, environment);
  ::_exit(127);
}

}  // namespace

PseudoTerminalProcess PseudoTerminalProcess::spawn(const std::string& path,
                                                   const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>& environment,
                                                   const std::string& workingDirectory, std::uint16_t rows,
                                                   std::uint16_t columns, std::string_view shownFirst) {
  Descriptor controller(aboveStandardStreams(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)));
  if (controller.get() < 0) throwErrno(errno);
  if (::grantpt(controller.get()) != 0 || ::unlockpt(controller.get()) != 0) throwErrno(errno);
  char terminalName[128];
  if (int error = ::ptsname_r(controller.get(), terminalName, sizeof terminalName); error != 0)
    throwErrno(error);
  Descriptor terminal(aboveStandardStreams(::open(terminalName, O_RDWR | O_NOCTTY | O_CLOEXEC)));
  if (terminal.get() < 0) throwErrno(errno);
  winsize size{rows, columns, 0, 0};
  if (::ioctl(controller.get(), TIOCSWINSZ, &size) != 0) throwErrno(errno);
  // A line or two: the terminal's buffer holds them until the controlling side reads.
  for (std::size_t written = 0; written < shownFirst.size();) {
    const ssize_t n = ::write(terminal.get(), shownFirst.data() + written, shownFirst.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwErrno(errno);
    written += static_cast<std::size_t>(n);
  }
  const int flags = ::fcntl(controller.get(), F_GETFL);
  if (flags < 0 || ::fcntl(controller.get(), F_SETFL, flags | O_NONBLOCK) != 0) throwErrno(errno);

  rlimit limit{};
  const long descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                   ? static_cast<long>(limit.rlim_cur)
                                   : 65536;
  const auto argumentList = pointers(arguments);
  const auto environmentList = pointers(environment);

  const pid_t pid = ::fork();
  if (pid < 0) throwErrno(errno);
  if (pid == 0) {
    becomeChild(terminal.get(), descriptorLimit, path.c_str(), argumentList.data(), environmentList.data(),
                workingDirectory.c_str());
  }
  return {pid, controller.release()};
}

}  // namespace cvl
