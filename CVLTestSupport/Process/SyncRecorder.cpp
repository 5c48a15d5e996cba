/*
 * Defines the binary's own fsync and fdatasync, which look up the descriptor's file in /proc and
 * note the calling thread before syncing, if the file lies below the watched folder. The notes go
 * into one list for the whole process, guarded by a mutex. SyncRecorder itself holds no data: its
 * lifetime sets and clears the folder, and without a folder nothing is noted.
 */
#include "CVLTestSupport/Process/SyncRecorder.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

namespace cvl {

namespace {

struct Recording {
  std::mutex mutex;
  std::optional<std::string> folder;
  std::vector<std::thread::id> threads;
};

Recording& recording() {
  static Recording instance;
  return instance;
}

void note(int fd) {
  const int saved = errno;
  char target[4096];
  const auto link = "/proc/self/fd/" + std::to_string(fd);
  const auto length = ::readlink(link.c_str(), target, sizeof target);
  // The lookup must not show in the errno that callers of fsync see.
  errno = saved;
  if (length <= 0) return;
  // readlink adds no terminating null, so the length bounds the path.
  const std::string_view path(target, static_cast<std::size_t>(length));
  auto& state = recording();
  std::lock_guard lock(state.mutex);
  if (state.folder && path.starts_with(*state.folder)) state.threads.push_back(std::this_thread::get_id());
}

}  // namespace

SyncRecorder::SyncRecorder(const std::filesystem::path& folder) {
  auto& state = recording();
  std::lock_guard lock(state.mutex);
  // The slash keeps /tmp/a from matching /tmp/ab/x.
  state.folder = std::filesystem::weakly_canonical(folder).string() + "/";
  state.threads.clear();
}

SyncRecorder::~SyncRecorder() {
  auto& state = recording();
  std::lock_guard lock(state.mutex);
  state.folder.reset();
  state.threads.clear();
}

std::vector<std::thread::id> SyncRecorder::threads() const {
  auto& state = recording();
  std::lock_guard lock(state.mutex);
  return state.threads;
}

bool SyncRecorder::syncedOn(std::thread::id thread) const {
  const auto all = threads();
  return std::find(all.begin(), all.end(), thread) != all.end();
}

}  // namespace cvl

// The C library's two calls, as the binary's own: they note the caller, then sync.
extern "C" int fsync(int fd) {
  cvl::note(fd);
  // Goes to the kernel directly, since a call to fsync would recurse.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  cvl::note(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
