#include "CVLSSH/Serial/SerialShell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/Serial/SerialExactSpeed.h"
#include "CVLSSH/Serial/SerialPortError.h"

namespace cvl {

namespace {

constexpr unsigned int ptySlaveMajor = 136;
constexpr unsigned int ptySlaveMajorCount = 8;

// A character device of the terminal class, told by its number before it is opened:
// pseudo-terminal slaves have no sysfs entry, every other terminal has class "tty".
bool isTerminalDevice(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const unsigned int deviceMajor = major(status.st_rdev);
  if (deviceMajor >= ptySlaveMajor && deviceMajor < ptySlaveMajor + ptySlaveMajorCount) return true;
  const std::string link = "/sys/dev/char/" + std::to_string(deviceMajor) + ":" +
                           std::to_string(minor(status.st_rdev)) + "/subsystem";
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 && std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty");
}

// A pseudo-terminal keeps its exclusive-use flag while its other side stays open, which
// would refuse the next open of anyone but root: every end of the shell clears it.
void releaseExclusiveUse(int fd) { ::ioctl(fd, TIOCNXCL); }

// Speed, framing and flow control of a device held for exclusive use; throws SerialPortError.
void setLine(int fd, const std::string& path, const SerialLineConfig& configuration) {
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) throw SerialPortError::configureFailed(path, errno);
  try {
    configuration.apply(attributes);
  } catch (const SerialLineConfig::Problem& problem) {
    throw SerialPortError::invalidSettings(problem);
  }
  if (::tcsetattr(fd, TCSANOW, &attributes) != 0) throw SerialPortError::configureFailed(path, errno);
  if (!configuration.hasStandardBaudRate()) {
    if (int error = SerialExactSpeed::set(fd, configuration.baudRate); error != 0) {
      throw SerialPortError::configureFailed(path, error);
    }
  }
  ::tcflush(fd, TCIOFLUSH);
}

// Sets up an open device for the line; throws SerialPortError.
void configure(int fd, const std::string& path, const SerialLineConfig& configuration) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !::isatty(fd)) {
    throw SerialPortError::configureFailed(path, ENOTTY);
  }
  ::ioctl(fd, TIOCEXCL);
  // Exclusive use does not hold against root, an advisory lock does.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw SerialPortError::openFailed(path, EBUSY);
    throw SerialPortError::configureFailed(path, errno);
  }
  try {
    setLine(fd, path, configuration);
  } catch (...) {
    releaseExclusiveUse(fd);
    throw;
  }
}

}  // namespace

bool SerialShell::isDevicePath(const std::string& path) {
  return path.starts_with("/dev/") && path.find("..") == std::string::npos && path.size() <= maximumPathBytes;
}

std::unique_ptr<SerialShell> SerialShell::open(const std::string& path,
                                               const SerialLineConfig& configuration) {
  if (!isDevicePath(path)) throw SerialPortError::notADevicePath(path);
  try {
    configuration.validate();
  } catch (const SerialLineConfig::Problem& problem) {
    throw SerialPortError::invalidSettings(problem);
  }
  // Only a terminal is opened, so that a stored path cannot make a connection write into
  // a disk, or arm a watchdog by opening it.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw SerialPortError::openFailed(path, errno);
  if (!isTerminalDevice(status)) throw SerialPortError::configureFailed(path, ENOTTY);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SerialPortError::openFailed(path, errno);
  try {
    configure(fd, path, configuration);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return std::unique_ptr<SerialShell>(new SerialShell(path, fd));
}

SerialShell::SerialShell(std::string path, int fd)
    : path_(std::move(path)),
      line_(
          AppIdentifier::bundleIdentifier() + ".serial", fd, readSize, [this] { lineLost_ = true; },
          releaseExclusiveUse) {}

std::exception_ptr SerialShell::endError() const {
  return lineLost_ ? std::make_exception_ptr(SerialPortError::deviceGone(path_)) : nullptr;
}

}  // namespace cvl
