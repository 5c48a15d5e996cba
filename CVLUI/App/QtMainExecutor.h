#pragma once

#include <QCoreApplication>
#include <functional>
#include <memory>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// The main executor of the application: jobs run on the Qt event loop's thread.
class QtMainExecutor final : public Executor {
 public:
  void post(std::function<void()> job) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
  }

  // Installs one for the calling thread, which becomes the main thread.
  static void install() { MainExecutor::install(std::make_shared<QtMainExecutor>()); }
};

}  // namespace cvl
