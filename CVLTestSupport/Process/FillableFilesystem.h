#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// A small tmpfs of its own that a test fills to the last byte and empties again, as a full disk
// and one that got room back. Mounting needs root; `mounted()` is false where it is refused.
class FillableFilesystem {
 public:
  explicit FillableFilesystem(std::size_t kilobytes = 256) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~FillableFilesystem() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  FillableFilesystem(const FillableFilesystem&) = delete;
  FillableFilesystem& operator=(const FillableFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }

  // Writes a filler file until the filesystem has no byte left.
  void fill() {
    const int fd =
        ::open((folder_.path() / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    for (std::size_t size = block.size(); size > 0;) {
      if (::write(fd, block.data(), size) < 0) size /= 2;
    }
    ::close(fd);
  }
  void empty() { std::filesystem::remove(folder_.path() / ".filler"); }

 private:
  TemporaryDirectory folder_{"cvl-fillable"};
  bool mounted_ = false;
};

}  // namespace cvl
