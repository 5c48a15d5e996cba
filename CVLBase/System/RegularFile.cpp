#include "CVLBase/System/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cvl {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Bytes readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses it.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) throw RegularFileError::readFailed(errno);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) throw RegularFileError::readFailed(errno);
  if (!S_ISREG(status.st_mode)) throw RegularFileError::notRegularFile();
  if (status.st_size > maxBytes) throw RegularFileError::tooLarge(maxBytes);
  Bytes content;
  content.reserve(static_cast<std::size_t>(status.st_size));
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw RegularFileError::readFailed(errno);
    if (count == 0) break;
    if (static_cast<std::int64_t>(content.size()) + count > maxBytes)
      throw RegularFileError::tooLarge(maxBytes);
    content.insert(content.end(), buffer, buffer + count);
  }
  return content;
}

}  // namespace cvl

namespace cvl {

int writeAllAndSync(int descriptor, std::string_view content) {
  const char* bytes = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const auto count = ::write(descriptor, bytes, left);
    if (count < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error is a full disk.
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    bytes += count;
    left -= static_cast<std::size_t>(count);
  }
  return ::fsync(descriptor) == 0 ? 0 : errno;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content) {
  const auto temporary = path.string() + ".tmp";
  const int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return false;
  int failure = writeAllAndSync(descriptor, content);
  ::close(descriptor);
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace cvl
