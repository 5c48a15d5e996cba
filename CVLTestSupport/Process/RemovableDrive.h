#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace cvl {

// A drive a test pulls and plugs in again: a bind mount of a backing folder over a mount point,
// which shows the bare mount point while the drive is out. Mounting needs root; `mounted()` is
// false where it is refused. The mount point is left bare on destruction.
class RemovableDrive {
 public:
  RemovableDrive(std::filesystem::path backing, std::filesystem::path mountPoint)
      : backing_(std::move(backing)), mountPoint_(std::move(mountPoint)) {
    std::filesystem::create_directories(backing_);
    std::filesystem::create_directories(mountPoint_);
    plugIn();
  }
  ~RemovableDrive() { pull(); }
  RemovableDrive(const RemovableDrive&) = delete;
  RemovableDrive& operator=(const RemovableDrive&) = delete;

  bool mounted() const { return mounted_; }
  // Where the drive's files show while it is in.
  const std::filesystem::path& path() const { return mountPoint_; }
  // The drive's files, whether or not it is in.
  const std::filesystem::path& backing() const { return backing_; }

  // Detached at once, as a drive pulled out: nothing more is reached through the mount point.
  void pull() {
    if (mounted_ && ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) mounted_ = false;
  }
  void plugIn() {
    if (!mounted_) mounted_ = ::mount(backing_.c_str(), mountPoint_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }

 private:
  std::filesystem::path backing_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
};

}  // namespace cvl
