#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

// Thrown by work that stops because it was cancelled.
class CancellationError : public Error {
 public:
  CancellationError() : Error("cancelled") {}
};

// Throws CancellationError once a stop was requested.
inline void checkCancellation(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

// The outcome of a task: its value, or the exception it ended with.
template <class T>
class TaskResult {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  static TaskResult success(Stored value = {}) { return TaskResult(std::move(value)); }
  static TaskResult failure(std::exception_ptr error) { return TaskResult(std::move(error)); }

  bool hasValue() const { return outcome_.index() == 0; }
  std::exception_ptr error() const { return hasValue() ? nullptr : std::get<1>(outcome_); }

  // The value, or the task's exception rethrown.
  decltype(auto) value() {
    if (!hasValue()) std::rethrow_exception(std::get<1>(outcome_));
    if constexpr (!std::is_void_v<T>) return std::get<0>(outcome_);
  }

 private:
  template <class V>
  explicit TaskResult(V outcome) : outcome_(std::move(outcome)) {}

  std::variant<Stored, std::exception_ptr> outcome_;
};

// A job on the shared ThreadPool with a stop source; its completion, when given, is
// posted to an executor (the main executor unless another is named) with the result or
// the exception. Cancelling requests a stop; the job decides when to honour it, and the
// completion is still delivered with whatever the job ended with. Dropping the handle
// neither cancels nor waits.
class Task {
 public:
  // `job` takes a std::stop_token, or nothing; `completion` takes a TaskResult. Both may
  // be move-only.
  template <class F, class C>
  static Task run(F job, C completion, std::shared_ptr<Executor> executor = MainExecutor::shared()) {
    using T = ResultOf<F>;
    struct Pending {
      F job;
      C completion;
      std::optional<TaskResult<T>> result;
    };
    Task task;
    auto pending = std::make_shared<Pending>(Pending{std::move(job), std::move(completion), std::nullopt});
    ThreadPool::shared().post([state = task.state_, pending, executor = std::move(executor)] {
      pending->result = capture<T>(pending->job, state->stop.get_token());
      executor->post([pending] { pending->completion(std::move(*pending->result)); });
    });
    return task;
  }

  // A detached job without completion; what it returns or throws is dropped.
  template <class F>
  static Task run(F job) {
    Task task;
    auto pending = std::make_shared<F>(std::move(job));
    ThreadPool::shared().post(
        [state = task.state_, pending] { capture<ResultOf<F>>(*pending, state->stop.get_token()); });
    return task;
  }

  void cancel() const { state_->stop.request_stop(); }
  bool isCancelled() const { return state_->stop.stop_requested(); }

 private:
  struct State {
    std::stop_source stop;
  };

  Task() : state_(std::make_shared<State>()) {}

  template <class F>
  static decltype(auto) invoke(F& job, std::stop_token stop) {
    if constexpr (std::is_invocable_v<F&, std::stop_token>) {
      return job(std::move(stop));
    } else {
      return job();
    }
  }

  template <class F>
  using ResultOf = std::decay_t<decltype(invoke(std::declval<F&>(), std::stop_token()))>;

  template <class T, class F>
  static TaskResult<T> capture(F& job, std::stop_token stop) {
    try {
      if constexpr (std::is_void_v<T>) {
        invoke(job, std::move(stop));
        return TaskResult<T>::success();
      } else {
        return TaskResult<T>::success(invoke(job, std::move(stop)));
      }
    } catch (...) {
      return TaskResult<T>::failure(std::current_exception());
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace cvl
