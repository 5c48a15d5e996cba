/*
 * Makes uniquely named directories for tests and reads and writes whole files with POSIX calls,
 * reporting their failures as std::system_error. Both write functions pass through writeWithFlags,
 * which opens the file and sets its mode, and then writeAll, which writes and closes it. They
 * differ only in whether old contents are truncated or kept.
 */
#include "CVLTestSupport/Process/TemporaryDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace cvl {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Takes over fd and closes it on success and on failure, so the caller must not close it again.
// Loops because write may take only part of the data.
void writeAll(int fd, const std::string& contents, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite the errno that throwErrno reads.
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back until then.
  if (::close(fd) != 0) throwErrno("close " + path.string());
}

void writeWithFlags(const std::filesystem::path& path, const std::string& contents,
                    std::filesystem::perms mode, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, static_cast<mode_t>(mode));
  if (fd < 0) throwErrno("open " + path.string());
  // The mode given to open() is masked by the umask and ignored for existing files.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    throwErrno("chmod " + path.string());
  }
  writeAll(fd, contents, path);
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::filesystem::path parent = base != nullptr && *base != '\0' ? base : "/tmp";
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throwErrno("mkdtemp " + pattern);
  path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::writeFile(const std::filesystem::path& name,
                                                    const std::string& contents,
                                                    std::filesystem::perms mode) const {
  // The name must be relative, as an absolute one would replace path_ in the join.
  std::filesystem::path target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  writeTextFile(target, contents, mode);
  return target;
}

void writeTextFile(const std::filesystem::path& path, const std::string& contents,
                   std::filesystem::perms mode) {
  writeWithFlags(path, contents, mode, O_TRUNC);
}

void appendTextFile(const std::filesystem::path& path, const std::string& contents,
                    std::filesystem::perms mode) {
  writeWithFlags(path, contents, mode, O_APPEND);
}

std::string readTextFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("open " + path.string());
  std::string contents;
  char buffer[8192];
  for (;;) {
    // Reads until end of file without asking for the size, which is reported as zero for files
    // such as /proc/<pid>/status.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("read " + path.string());
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

}  // namespace cvl
