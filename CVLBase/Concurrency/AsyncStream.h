#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Core/Bytes.h"

namespace cvl {

enum class StreamTermination { finished, cancelled };

// An unbounded, thread-safe stream with one consumer. Copies share the same stream.
// Producers yield() and finish(); the consumer either pulls with next() or has the
// elements delivered with consume(). The stream terminates once: by finish() (buffered
// elements are still delivered, then the end or the error) or by cancel() (buffered
// elements are dropped); the onTermination hook runs then, outside any lock.
template <class T>
class AsyncStream {
 public:
  AsyncStream() : state_(std::make_shared<State>()) {}

  // False once the stream has terminated (the element is dropped).
  bool yield(T value) {
    Delivery delivery;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->terminated) return false;
      state_->buffer.push_back(std::move(value));
      delivery = takeDelivery(state_);
      state_->changed.notify_all();
    }
    post(delivery);
    return true;
  }

  void finish(std::exception_ptr error = nullptr) {
    terminate(StreamTermination::finished, std::move(error));
  }

  // The consumer stops: buffered and later elements are dropped, next() returns nullopt.
  void cancel() { terminate(StreamTermination::cancelled, nullptr); }

  // Blocks for the next element; nullopt at the end. A stream finished with an error
  // rethrows it once, after the buffered elements. A stop request cancels the stream.
  std::optional<T> next(std::stop_token stop = {}) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, stop, [this] { return !state_->buffer.empty() || state_->terminated; });
    if (!state_->buffer.empty()) return pop();
    if (!state_->terminated) {
      lock.unlock();
      cancel();
      return std::nullopt;
    }
    if (auto error = std::exchange(state_->error, nullptr)) std::rethrow_exception(error);
    return std::nullopt;
  }

  // Runs `hook` when the stream terminates, or now when it already has.
  void onTermination(std::function<void(StreamTermination)> hook) {
    std::unique_lock lock(state_->mutex);
    if (!state_->terminated) {
      state_->onTermination = std::move(hook);
      return;
    }
    const auto how = state_->termination;
    lock.unlock();
    if (hook) hook(how);
  }

  // Delivers the elements on `executor`, one per executor turn, then `onEnd` once with
  // the error the stream finished with (nullptr at a plain end or after cancel()).
  void consume(std::shared_ptr<Executor> executor, std::function<void(T)> onElement,
               std::function<void(std::exception_ptr)> onEnd) {
    Delivery delivery;
    {
      std::lock_guard lock(state_->mutex);
      state_->executor = std::move(executor);
      state_->onElement = std::move(onElement);
      state_->onEnd = std::move(onEnd);
      delivery = takeDelivery(state_);
    }
    post(delivery);
  }

  bool isTerminated() const {
    std::lock_guard lock(state_->mutex);
    return state_->terminated;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> buffer;
    bool terminated = false;
    StreamTermination termination = StreamTermination::finished;
    std::exception_ptr error;
    std::function<void(StreamTermination)> onTermination;
    std::shared_ptr<Executor> executor;
    std::function<void(T)> onElement;
    std::function<void(std::exception_ptr)> onEnd;
    bool deliveryPosted = false;
  };

  T pop() {
    T value = std::move(state_->buffer.front());
    state_->buffer.pop_front();
    return value;
  }

  // A delivery turn to post once the lock is released.
  struct Delivery {
    std::shared_ptr<Executor> executor;
    std::shared_ptr<State> state;
  };

  void terminate(StreamTermination how, std::exception_ptr error) {
    std::function<void(StreamTermination)> hook;
    Delivery delivery;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->terminated) return;
      state_->terminated = true;
      state_->termination = how;
      state_->error = std::move(error);
      if (how == StreamTermination::cancelled) state_->buffer.clear();
      hook = std::move(state_->onTermination);
      delivery = takeDelivery(state_);
      state_->changed.notify_all();
    }
    post(delivery);
    if (hook) hook(how);
  }

  // Called with the lock held: claims the one delivery turn when a consumer waits for work.
  static Delivery takeDelivery(const std::shared_ptr<State>& state) {
    if (!state->executor || state->deliveryPosted) return {};
    if (state->buffer.empty() && !state->terminated) return {};
    state->deliveryPosted = true;
    return {state->executor, state};
  }

  static void post(const Delivery& delivery) {
    if (delivery.executor) delivery.executor->post([state = delivery.state] { deliverOne(state); });
  }

  static void deliverOne(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    if (!state->buffer.empty()) {
      T value = std::move(state->buffer.front());
      state->buffer.pop_front();
      auto onElement = state->onElement;
      lock.unlock();
      onElement(std::move(value));
      lock.lock();
      state->deliveryPosted = false;
      const auto next = takeDelivery(state);
      lock.unlock();
      post(next);
      return;
    }
    auto onEnd = std::move(state->onEnd);
    auto error = std::exchange(state->error, nullptr);
    state->onElement = nullptr;
    state->executor = nullptr;
    lock.unlock();
    if (onEnd) onEnd(error);
  }

  std::shared_ptr<State> state_;
};

using ByteStream = AsyncStream<Bytes>;

}  // namespace cvl
