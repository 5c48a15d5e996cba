#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// The main executor on the Qt event loop, as the application installs one.
class QtMainExecutor final : public Executor {
 public:
  void post(std::function<void()> job) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
  }

  // Installs one for the calling (main) thread.
  static void install() { MainExecutor::install(std::make_shared<QtMainExecutor>()); }
};

// Runs the event loop until `done` holds; false when it still does not after `limit`.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace cvl
