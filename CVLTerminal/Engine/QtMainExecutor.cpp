#include "CVLTerminal/Engine/QtMainExecutor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace cvl {

namespace {

// One lock for all executors: a post holds it while it hands its job to Qt, so closing
// waits for posts in flight and no later post reaches a receiver.
struct Gate {
  std::mutex mutex;
  // Executors made before the last close are closed.
  std::uint64_t generation = 0;
  // Receivers not yet deleted; closing deletes them on the main thread.
  std::vector<QObject*> receivers;
};

Gate& gate() {
  static Gate* const shared = new Gate;
  return *shared;
}

}  // namespace

QtMainExecutor::QtMainExecutor() : receiver_(new QObject) {
  auto& state = gate();
  std::lock_guard lock(state.mutex);
  generation_ = state.generation;
  state.receivers.push_back(receiver_);
}

QtMainExecutor::~QtMainExecutor() {
  auto& state = gate();
  {
    std::lock_guard lock(state.mutex);
    auto found = std::find(state.receivers.begin(), state.receivers.end(), receiver_);
    // Already deleted by a close, or left for the next close when off its thread.
    if (found == state.receivers.end() || receiver_->thread() != QThread::currentThread()) return;
    state.receivers.erase(found);
  }
  // Outside the lock: destroying pending jobs may post again.
  delete receiver_;
}

void QtMainExecutor::post(std::function<void()> job) {
  auto& state = gate();
  {
    std::lock_guard lock(state.mutex);
    if (generation_ == state.generation) {
      QMetaObject::invokeMethod(receiver_, std::move(job), Qt::QueuedConnection);
      return;
    }
  }
  // Dropped, and destroyed outside the lock: its destructor may post again.
  job = nullptr;
}

void QtMainExecutor::install() {
  MainExecutor::install(std::make_shared<QtMainExecutor>());
  static QPointer<QCoreApplication> watched;
  auto* app = QCoreApplication::instance();
  if (app && watched != app) {
    watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &QtMainExecutor::closeAll);
  }
}

void QtMainExecutor::closeAll() {
  auto& state = gate();
  std::vector<QObject*> receivers;
  {
    std::lock_guard lock(state.mutex);
    ++state.generation;
    receivers.swap(state.receivers);
  }
  for (auto* receiver : receivers) delete receiver;
}

}  // namespace cvl
