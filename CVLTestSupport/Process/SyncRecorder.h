#pragma once

#include <filesystem>
#include <thread>
#include <vector>

namespace cvl {

// Notes the thread of every fsync and fdatasync of a file below a folder, for tests that check
// where a write waits for the disk. A test binary that uses it makes both calls through it;
// each goes on to the kernel unchanged. One recorder at a time.
class SyncRecorder {
 public:
  explicit SyncRecorder(const std::filesystem::path& folder);
  ~SyncRecorder();
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // One entry per sync so far, in order.
  std::vector<std::thread::id> threads() const;
  // True when a sync so far ran on the thread.
  bool syncedOn(std::thread::id thread) const;
};

}  // namespace cvl
