#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

// Times the turns of the main thread's event loop: a timer that fires on every turn notes the
// longest gap between two of its firings, which is the longest the loop was held.
class LoopStalls {
 public:
  LoopStalls() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  // The longest stall since start, in milliseconds.
  double stop() {
    tick();
    timer_.stop();
    return longest_;
  }
  // Turns the loop until `done` holds, and for `settle` after it, so what the change sets off
  // on the main thread is counted too. False when `done` did not come within a minute.
  static bool turnUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const auto end = Clock::now() + settle;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};
