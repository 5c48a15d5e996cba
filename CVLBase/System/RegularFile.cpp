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
