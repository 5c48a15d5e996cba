#pragma once

#include <filesystem>
#include <string>

namespace cvl {

// A fresh 0700 directory under $TMPDIR (else /tmp), removed with everything in it on destruction.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "cvl-test");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes a file below path() (parents created) with the given mode and returns its path.
  std::filesystem::path writeFile(const std::filesystem::path& name, const std::string& contents,
                                  std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write) const;

 private:
  std::filesystem::path path_;
};

// Writes a whole file with the given mode, replacing what was there. Throws std::system_error.
void writeTextFile(const std::filesystem::path& path, const std::string& contents,
                   std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write);
// Appends to a file, creating it with the given mode. Throws std::system_error.
void appendTextFile(const std::filesystem::path& path, const std::string& contents,
                    std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_write);
// Reads a whole file; throws std::system_error when it cannot be opened.
std::string readTextFile(const std::filesystem::path& path);

}  // namespace cvl
