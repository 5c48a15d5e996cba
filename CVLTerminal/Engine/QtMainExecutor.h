#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// The main executor on the Qt event loop. Each one posts to a receiver it owns. Once
// closeAll() has run (on aboutToQuit, and in the mains right before the application is
// destroyed), posts to every executor made before it drop their job, so worker threads
// never touch a dying application.
class QtMainExecutor final : public Executor {
 public:
  // Made on the main thread, while the application exists.
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  void post(std::function<void()> job) override;

  // Installs one for the calling thread, which becomes the main thread, and closes all
  // executors when the application is about to quit.
  static void install();
  // Closes every executor made so far, for good; their pending jobs are destroyed here,
  // on the main thread.
  static void closeAll();

 private:
  QObject* receiver_;
  std::uint64_t generation_ = 0;
};

}  // namespace cvl
