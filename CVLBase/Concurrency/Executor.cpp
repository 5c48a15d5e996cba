/*
 * Keeps the process's main executor and the id of the thread that installed it in one
 * mutex-guarded static, which posting and the main-thread checks both read.
 */
#include "CVLBase/Concurrency/Executor.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "CVLBase/Core/Error.h"

namespace cvl {

namespace {

struct MainState {
  std::mutex mutex;
  std::shared_ptr<Executor> executor;
  std::thread::id thread;
};

MainState& mainState() {
  static MainState state;
  return state;
}

}  // namespace

void MainExecutor::install(std::shared_ptr<Executor> executor) {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  state.executor = std::move(executor);
  state.thread = std::this_thread::get_id();
}

std::shared_ptr<Executor> MainExecutor::shared() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  if (!state.executor) throw Error("no main executor is installed");
  return state.executor;
}

// shared() has let go of the lock before the executor's own post() runs, so that call may read
// this state again.
void MainExecutor::post(std::function<void()> job) { shared()->post(std::move(job)); }

bool isMainThread() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  // Before an install this is false on every thread, so assertMainThread() aborts then too.
  return state.executor && state.thread == std::this_thread::get_id();
}

void assertMainThread() {
  if (isMainThread()) return;
  std::fputs("cvl: main-thread operation called off the main thread\n", stderr);
  std::abort();
}

}  // namespace cvl
