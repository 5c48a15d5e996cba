#include "CVLTerminal/Session/TerminalBridge.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "CVLBase/Concurrency/Task.h"
#include "CVLTerminal/Session/PumpThreadPriority.h"

namespace cvl {

// The read pump's handle: its stop source, and the output read but not yet fed, which the feed
// scheduler hands to the bridge. The reader adds to it while less than its read-ahead bound waits
// and the main thread has started taking this output: a main thread that takes nothing in leaves
// the reader with one chunk.
struct TerminalBridge::ReadPump final : TerminalFeedScheduler::Source {
  explicit ReadPump(std::weak_ptr<TerminalBridge> bridge) : bridge(std::move(bridge)) {}

  Consumer consumer() override {
    if (!bridge.lock()) return Consumer::gone;
    return stop.stop_requested() ? Consumer::stopped : Consumer::taking;
  }
  void consume(ByteView bytes) override {
    if (auto alive = bridge.lock()) alive->feed_(bytes);
  }
  std::size_t readAhead() const {
    return prioritized || !crowded ? readAheadBytes : backgroundReadAheadBytes;
  }
  bool mayRead() const { return unfed() < readAhead() && (!queued || served); }
  // A reader that had to wait goes on once half the bound is free: it then reads several chunks in
  // a row instead of one per slice fed.
  bool mayResume() const { return unfed() <= readAhead() / 2 && (!queued || served); }
  bool readerMayGoOn() const override { return !waitingForRoom || mayResume(); }

  std::weak_ptr<TerminalBridge> bridge;
  std::stop_source stop;
  bool waitingForRoom = false;  // under `mutex`
  // The reader thread while it runs, under `mutex`: a change of priority reaches it at once, even
  // while it waits for output, so that the focused terminal's first echo wakes an ordinary thread.
  int readerThread = 0;
};

// What waits to be written, in order. A writer thread starts when the first item comes to an empty
// queue and ends once it has emptied it, so that an idle session keeps no thread for its input.
struct TerminalBridge::WritePump {
  std::mutex mutex;
  std::deque<Outgoing> items;
  bool writing = false;
  // Nothing more is taken; what was queued is still written unless a write failed.
  bool finished = false;
};

namespace {

// Nothing waits for the pump threads, and the last hold on a shell may end the shell's own
// thread: a pump's hold goes, as the pump ends, to a pooled worker, which the exit waits for.
struct ReleasedOnPool {
  std::shared_ptr<SSHShell>& shell;
  ~ReleasedOnPool() {
    ThreadPool::shared().post([shell = std::move(shell)] {});
  }
};

}  // namespace

std::shared_ptr<TerminalBridge> TerminalBridge::create(std::shared_ptr<SSHShell> shell, Feed feed) {
  return std::shared_ptr<TerminalBridge>(new TerminalBridge(std::move(shell), std::move(feed)));
}

TerminalBridge::TerminalBridge(std::shared_ptr<SSHShell> shell, Feed feed)
    : shell_(std::move(shell)),
      feed_(std::move(feed)),
      executor_(MainExecutor::shared()),
      scheduler_(TerminalFeedScheduler::forExecutor(executor_)),
      writePump_(std::make_shared<WritePump>()) {}

TerminalBridge::~TerminalBridge() {
  finishOutgoing();
  if (readPump_) readPump_->stop.request_stop();
}

void TerminalBridge::start() {
  assertMainThread();
  if (isRunning_ || started_) return;
  started_ = true;
  isRunning_ = true;
  readPump_ = std::make_shared<ReadPump>(weak_from_this());
  readPump_->prioritized = prioritized_;
  // The output is taken here, once; its thread keeps the shell that owns it alive.
  std::thread(readLoop, shell_, &shell_->output(), readPump_, scheduler_, executor_).detach();
}

void TerminalBridge::resumeReader(const std::weak_ptr<SSHShell>& owner, SSHShellOutput* output,
                                  const std::shared_ptr<ReadPump>& pump,
                                  const std::shared_ptr<TerminalFeedScheduler>& scheduler,
                                  const std::shared_ptr<Executor>& executor) {
  if (pump->stop.stop_requested()) return;
  auto shell = owner.lock();
  if (!shell) return;
  // On the producer's thread, which must not drop the last hold on the shell itself.
  const ReleasedOnPool released{shell};
  try {
    std::thread(readLoop, shell, output, pump, scheduler, executor).detach();
  } catch (const std::system_error&) {
    executor->post([bridge = pump->bridge, error = std::current_exception()] {
      if (auto alive = bridge.lock()) alive->stopAndReport(error);
    });
  }
}

void TerminalBridge::readLoop(std::shared_ptr<SSHShell> owner, SSHShellOutput* output,
                              std::shared_ptr<ReadPump> pump,
                              std::shared_ptr<TerminalFeedScheduler> scheduler,
                              std::shared_ptr<Executor> executor) {
  namePumpThread("terminal-read");
  const ReleasedOnPool released{owner};
  {
    std::lock_guard lock(pump->mutex);
    pump->readerThread = pumpThreadId();
    setPumpThreadUrgent(pump->prioritized);
  }
  // A reader started for new output may already have taken over from a parked one.
  struct Leaving {
    ReadPump& pump;
    int thread = pumpThreadId();
    ~Leaving() {
      std::lock_guard lock(pump.mutex);
      if (pump.readerThread == thread) pump.readerThread = 0;
    }
  } leaving{*pump};
  const std::stop_token stop = pump->stop.get_token();
  while (!stop.stop_requested()) {
    // A quiet shell keeps no reader: the thread ends, and the next output starts another.
    auto next = output->nextOrPark(stop, SSHShellOutput::Clock::now() + idleReaderLinger,
                                   [owner = std::weak_ptr<SSHShell>(owner), output, pump, scheduler, executor] {
                                     resumeReader(owner, output, pump, scheduler, executor);
                                   });
    if (next.parked) return;
    auto& chunk = next.block;
    if (!chunk) break;
    bool enqueue = false;
    {
      std::lock_guard lock(pump->mutex);
      if (pump->gone) return;
      appendBytes(pump->pending, *chunk);
      enqueue = !pump->queued;
      if (enqueue) pump->served = false;
      pump->queued = true;
    }
    if (enqueue) scheduler->enqueue(pump);
    std::unique_lock lock(pump->mutex);
    if (!pump->gone && !pump->mayRead()) {
      pump->waitingForRoom = true;
      pump->changed.wait(lock, stop, [&] { return pump->gone || pump->mayResume(); });
      pump->waitingForRoom = false;
    }
    if (pump->gone) return;
  }
  // The end is reported once everything read was fed.
  {
    std::unique_lock lock(pump->mutex);
    pump->changed.wait(lock, stop, [&] { return pump->gone || !pump->queued; });
    if (pump->gone) return;
  }
  executor->post([bridge = pump->bridge, error = owner->endError()] {
    if (auto alive = bridge.lock()) alive->stopAndReport(error);
  });
}

void TerminalBridge::writeLoop(std::shared_ptr<SSHShell> shell, std::shared_ptr<WritePump> pump,
                               std::weak_ptr<TerminalBridge> bridge, std::shared_ptr<Executor> executor) {
  namePumpThread("terminal-write");
  const ReleasedOnPool released{shell};
  for (;;) {
    Outgoing item;
    {
      std::lock_guard lock(pump->mutex);
      if (pump->items.empty()) {
        pump->writing = false;
        return;
      }
      item = std::move(pump->items.front());
      pump->items.pop_front();
    }
    try {
      if (item.kind == Outgoing::Case::write) {
        shell->write(item.bytes);
      } else {
        shell->resize(item.size.columns, item.size.rows);
      }
    } catch (...) {
      {
        std::lock_guard lock(pump->mutex);
        pump->items.clear();
        pump->finished = true;
        pump->writing = false;
      }
      executor->post([bridge, error = std::current_exception()] {
        if (auto alive = bridge.lock()) alive->stopAndReport(error);
      });
      return;
    }
  }
}

void TerminalBridge::finishOutgoing() {
  std::lock_guard lock(writePump_->mutex);
  writePump_->finished = true;
}

void TerminalBridge::queueOutgoing(Outgoing item) {
  {
    std::lock_guard lock(writePump_->mutex);
    if (writePump_->finished) return;
    writePump_->items.push_back(std::move(item));
    if (writePump_->writing) return;
    writePump_->writing = true;
  }
  std::thread(writeLoop, shell_, writePump_, weak_from_this(), executor_).detach();
}

void TerminalBridge::stopAndReport(std::exception_ptr error) {
  stop();
  if (closeReported_) return;
  closeReported_ = true;
  if (auto handler = onClose) handler(std::move(error));
}

void TerminalBridge::send(ByteView bytes) {
  assertMainThread();
  if (!isRunning_ || bytes.empty()) return;
  readPump_->inputSent = true;
  queueOutgoing({Outgoing::Case::write, Bytes(bytes.begin(), bytes.end()), {}});
}

void TerminalBridge::send(std::string_view text) {
  send(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalBridge::resize(std::int64_t columns, std::int64_t rows) {
  assertMainThread();
  if (columns <= 0 || rows <= 0 || !isRunning_) return;
  const Size next{columns, rows};
  if (size_ == next) return;
  size_ = next;
  queueOutgoing({Outgoing::Case::resize, {}, next});
}

void TerminalBridge::setPrioritized(bool prioritized) {
  assertMainThread();
  prioritized_ = prioritized;
  if (!readPump_) return;
  {
    // A reader waiting for room sees the new bound at once.
    std::lock_guard lock(readPump_->mutex);
    readPump_->prioritized = prioritized;
    if (readPump_->readerThread != 0) setPumpThreadUrgent(readPump_->readerThread, prioritized);
  }
  readPump_->changed.notify_all();
}

void TerminalBridge::stop() {
  assertMainThread();
  isRunning_ = false;
  finishOutgoing();
  if (readPump_) readPump_->stop.request_stop();
  readPump_.reset();
}

void TerminalBridge::close() {
  assertMainThread();
  const bool wasRunning = isRunning_;
  stop();
  if (wasRunning) Task::run([shell = shell_] { shell->close(); });
}

}  // namespace cvl
