#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace cvl::testing {

// Watches the turns of the main thread's event loop from a thread of its own. A turn runs from
// the moment the loop wakes (or delivers an event) until it next waits; one longer than the limit
// is recorded with the main thread's stack as it was once the limit had passed. Blocking on a
// future or a bus reply inside a turn counts, since the loop does not wait there.
//
// Made and destroyed on the main thread, while the application exists.
class MainThreadWatchdog : public QObject {
 public:
  struct SlowTurn {
    std::chrono::milliseconds duration;
    // What the main thread was running when the turn passed the limit.
    std::string stack;
  };

  // 250 ms; the sanitized build runs the same turns several times slower (its allocator alone
  // takes tens of milliseconds under load), so there the limit is four times that.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::chrono::milliseconds defaultLimit{1000};
#else
  static constexpr std::chrono::milliseconds defaultLimit{250};
#endif
  explicit MainThreadWatchdog(std::chrono::milliseconds limit = defaultLimit);
  ~MainThreadWatchdog() override;

  std::chrono::milliseconds limit() const { return limit_; }
  // Every turn past the limit so far; clears the list.
  std::vector<SlowTurn> takeSlowTurns();
  // Describes the slow turns for a failure message.
  static std::string describe(const std::vector<SlowTurn>& turns, std::chrono::milliseconds limit);

  // While one lives, the main thread runs the test's own work (starting servers, checksums), not
  // the application's: nothing is measured, and the next turn starts when it goes.
  class Excused {
   public:
    explicit Excused(MainThreadWatchdog& watchdog);
    ~Excused();
    Excused(const Excused&) = delete;
    Excused& operator=(const Excused&) = delete;

   private:
    MainThreadWatchdog& watchdog_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static std::int64_t now();
  void startTurn();
  void endTurn();
  void watch();
  std::string captureMainStack();

  const std::chrono::milliseconds limit_;
  // Start of the running turn (steady clock, ns), 0 while the loop waits.
  std::atomic<std::int64_t> turnStart_{0};
  std::atomic<std::uint64_t> turn_{0};
  std::atomic<int> excused_{0};
  std::uint64_t reportedTurn_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<SlowTurn> slowTurns_;
  // The turn whose stack is in the last entry of slowTurns_, and its start, for its final length.
  std::uint64_t lastSlowTurn_ = 0;
  pthread_t mainThread_{};
  std::thread watcher_;
};

}  // namespace cvl::testing
