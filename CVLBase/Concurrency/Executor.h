#pragma once

#include <functional>
#include <memory>

namespace cvl {

// Something that runs jobs: the main thread's event loop, a serial queue, a pool.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> job) = 0;
};

// The process-wide executor of the main thread. The application installs one backed by
// its event loop; tests install a ManualExecutor. The installing thread becomes the
// main thread.
class MainExecutor {
 public:
  static void install(std::shared_ptr<Executor> executor);
  // The installed executor; throws cvl::Error when none is installed.
  static std::shared_ptr<Executor> shared();
  static void post(std::function<void()> job);
};

bool isMainThread();
// Ends the process when called off the main thread (a programming error).
void assertMainThread();

}  // namespace cvl
