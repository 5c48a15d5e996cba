#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace cvl {

// The file side of a transfer on a thread of its own: `stage` runs there, then `ended` with
// what it ended with (null when it returned).
inline std::thread startTransferStage(std::function<void()> stage,
                                      std::function<void(std::exception_ptr)> ended) {
  return std::thread([stage = std::move(stage), ended = std::move(ended)] {
    std::exception_ptr error;
    try {
      stage();
    } catch (...) {
      error = std::current_exception();
    }
    ended(error);
  });
}

// Waits for a stage's thread and rethrows what the stage ended with.
inline void finishTransferStage(std::thread& thread, const std::exception_ptr& error) {
  if (thread.joinable()) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace cvl
