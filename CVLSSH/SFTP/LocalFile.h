#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cvl {

// A local file descriptor (close-on-exec), closed when it goes out of scope; a failure to
// close is ignored.
class LocalFile {
 public:
  LocalFile(const std::filesystem::path& path, int flags)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {}
  ~LocalFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // One read, repeated when a signal interrupted it; -1 with errno on failure.
  ssize_t read(std::uint8_t* into, std::size_t count) const {
    for (;;) {
      const ssize_t result = ::read(fd_, into, count);
      if (result >= 0 || errno != EINTR) return result;
    }
  }

 private:
  int fd_;
};

}  // namespace cvl
