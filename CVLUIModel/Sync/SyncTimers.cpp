/*
 * Builds cancellable sleeps from single-shot Qt timers and reads time from the steady clock, which
 * changes to the system time do not move.
 */
#include "CVLUIModel/Sync/SyncTimers.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace cvl {

namespace {

class QtSyncTimers final : public SyncTimers {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  std::function<void()> after(double seconds, std::function<void()> fire) override {
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
      // Deletion waits for the event loop, so the timer and this closure outlive the call to fire.
      timer->deleteLater();
      fire();
    });
    // Rounds up so that truncation cannot end a sleep early: 0.0004 seconds becomes 1 ms, not 0.
    // Negative waits become 0.
    timer->start(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
    // Becomes null once the timer is deleted, so a late or repeated cancel does nothing.
    QPointer<QTimer> guard(timer);
    return [guard] {
      if (!guard) return;
      guard->stop();
      guard->deleteLater();
    };
  }

 private:
  // Pending sleeps go with the clock, so a controller gone with its loops leaves no timer.
  QObject owner_;
};

}  // namespace

std::shared_ptr<SyncTimers> SyncTimers::standard() { return std::make_shared<QtSyncTimers>(); }

}  // namespace cvl
