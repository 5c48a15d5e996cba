#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "CVLBase/Concurrency/AnswerBox.h"
#include "CVLBase/Concurrency/ThreadPool.h"

namespace cvl {

// Runs blocking work (a user's answers, an external signature) on the shared pool while
// a hop's queue thread waits for it. The wait ends with the work's result, or early
// when `giveUp` is called (session closed, connect cancelled) or at the deadline, when
// there is one; the work's stop token is then requested and its late result dropped.
class OffQueueWait {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Ending { answered, gaveUp, deadline };

  template <class T>
  struct Outcome {
    Ending ending = Ending::gaveUp;
    std::optional<T> value;
    std::exception_ptr error;
  };

  // Ends the running wait and every later one at once; callable from any thread.
  void giveUp();

  template <class T>
  Outcome<T> run(std::function<T(std::stop_token)> work, std::optional<Clock::time_point> deadline) {
    auto box = deadline ? std::make_shared<AnswerBox<Outcome<T>>>(Outcome<T>{}, *deadline)
                        : std::make_shared<AnswerBox<Outcome<T>>>(Outcome<T>{});
    if (!enter([box] { box->cancel(); })) return {};
    std::stop_source stop;
    ThreadPool::shared().post([box, token = stop.get_token(), work = std::move(work)] {
      Outcome<T> outcome{Ending::answered, std::nullopt, nullptr};
      try {
        outcome.value.emplace(work(token));
      } catch (...) {
        outcome.error = std::current_exception();
      }
      box->resolve(std::move(outcome));
    });
    Outcome<T> outcome = box->wait();
    const bool gaveUp = leave();
    if (outcome.ending != Ending::answered) {
      stop.request_stop();
      if (!gaveUp) outcome.ending = Ending::deadline;
    }
    return outcome;
  }

 private:
  // Registers the running wait's cancellation; false when the waits were given up.
  bool enter(std::function<void()> cancel);
  // Forgets it; true when the waits were given up.
  bool leave();

  std::mutex lock_;
  bool gaveUp_ = false;
  std::function<void()> cancelCurrent_;
};

}  // namespace cvl
