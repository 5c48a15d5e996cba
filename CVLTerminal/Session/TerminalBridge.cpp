#include "CVLTerminal/Session/TerminalBridge.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "CVLBase/Concurrency/Task.h"

namespace cvl {

// The read pump's handle: its stop source, and the output read but not yet fed. One turn at a time
// feeds from `pending`. The reader adds to it while less than `readAheadBytes` waits and the posted
// turn has started: a main thread that takes nothing in leaves the reader with one chunk.
struct TerminalBridge::ReadPump {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable_any changed;
  Bytes pending;
  std::size_t pendingFrom = 0;  // the bytes before it were fed
  bool turnPosted = false;
  bool turnStarted = false;
  bool bridgeGone = false;

  std::size_t unfed() const { return pending.size() - pendingFrom; }
  bool mayRead() const { return unfed() < readAheadBytes && (!turnPosted || turnStarted); }
};

// One turn's job. When the executor drops it without running it (closed at exit), the reader is
// told that nothing will take its output any more, so that it never waits forever.
struct TerminalBridge::FeedTurn {
  FeedTurn(std::shared_ptr<ReadPump> pump, std::weak_ptr<TerminalBridge> bridge,
           std::shared_ptr<Executor> executor)
      : pump(std::move(pump)), bridge(std::move(bridge)), executor(std::move(executor)) {}
  FeedTurn(const FeedTurn&) = delete;
  FeedTurn& operator=(const FeedTurn&) = delete;
  ~FeedTurn() {
    if (ran) return;
    {
      std::lock_guard lock(pump->mutex);
      pump->turnPosted = false;
      pump->bridgeGone = true;
    }
    pump->changed.notify_all();
  }

  std::shared_ptr<ReadPump> pump;
  std::weak_ptr<TerminalBridge> bridge;
  std::shared_ptr<Executor> executor;
  bool ran = false;
};

std::shared_ptr<TerminalBridge> TerminalBridge::create(std::shared_ptr<SSHShell> shell, Feed feed) {
  return std::shared_ptr<TerminalBridge>(new TerminalBridge(std::move(shell), std::move(feed)));
}

TerminalBridge::TerminalBridge(std::shared_ptr<SSHShell> shell, Feed feed)
    : shell_(std::move(shell)), feed_(std::move(feed)), executor_(MainExecutor::shared()) {}

TerminalBridge::~TerminalBridge() {
  outgoing_.finish();
  if (readPump_) readPump_->stop.request_stop();
}

void TerminalBridge::start() {
  assertMainThread();
  if (isRunning_ || started_) return;
  started_ = true;
  isRunning_ = true;
  readPump_ = std::make_shared<ReadPump>();
  // The output is taken here, once; its thread keeps the shell that owns it alive.
  std::thread(readLoop, shell_, &shell_->output(), readPump_, weak_from_this(), executor_).detach();
  std::thread(writeLoop, shell_, outgoing_, weak_from_this(), executor_).detach();
}

void TerminalBridge::readLoop([[maybe_unused]] std::shared_ptr<SSHShell> owner, SSHShellOutput* output,
                              std::shared_ptr<ReadPump> pump, std::weak_ptr<TerminalBridge> bridge,
                              std::shared_ptr<Executor> executor) {
  const std::stop_token stop = pump->stop.get_token();
  while (!stop.stop_requested()) {
    auto chunk = output->next(stop);
    if (!chunk) break;
    bool post = false;
    {
      std::lock_guard lock(pump->mutex);
      if (pump->bridgeGone) return;
      appendBytes(pump->pending, *chunk);
      post = !pump->turnPosted;
      if (post) pump->turnStarted = false;
      pump->turnPosted = true;
    }
    if (post) postTurn(std::make_shared<FeedTurn>(pump, bridge, executor));
    std::unique_lock lock(pump->mutex);
    pump->changed.wait(lock, stop, [&] { return pump->bridgeGone || pump->mayRead(); });
    if (pump->bridgeGone) return;
  }
  // The end is reported once everything read was fed.
  {
    std::unique_lock lock(pump->mutex);
    pump->changed.wait(lock, stop, [&] { return pump->bridgeGone || !pump->turnPosted; });
    if (pump->bridgeGone) return;
  }
  executor->post([bridge] {
    if (auto alive = bridge.lock()) alive->stopAndReport(nullptr);
  });
}

void TerminalBridge::postTurn(std::shared_ptr<FeedTurn> turn) {
  const auto executor = turn->executor;
  executor->post([turn = std::move(turn)] { feedTurn(turn); });
}

void TerminalBridge::feedTurn(const std::shared_ptr<FeedTurn>& turn) {
  turn->ran = true;
  ReadPump& pump = *turn->pump;
  const auto alive = turn->bridge.lock();
  const bool feeding = alive && !pump.stop.stop_requested();
  Bytes slice;
  {
    std::lock_guard lock(pump.mutex);
    pump.turnStarted = true;
    const auto from = pump.pending.begin() + static_cast<std::ptrdiff_t>(pump.pendingFrom);
    const std::size_t size = feeding ? std::min(feedSliceBytes, pump.unfed()) : 0;
    slice.assign(from, from + static_cast<std::ptrdiff_t>(size));
    pump.pendingFrom += size;
    if (pump.pendingFrom == pump.pending.size()) {
      pump.pending.clear();
      pump.pendingFrom = 0;
    } else if (pump.pendingFrom >= readAheadBytes) {
      pump.pending.erase(pump.pending.begin(), pump.pending.begin() + static_cast<std::ptrdiff_t>(pump.pendingFrom));
      pump.pendingFrom = 0;
    }
  }
  pump.changed.notify_all();
  if (feeding) alive->feed_(slice);
  bool again = false;
  {
    std::lock_guard lock(pump.mutex);
    again = alive && !pump.stop.stop_requested() && pump.unfed() > 0;
    pump.turnPosted = again;
    pump.turnStarted = false;
    if (!alive) pump.bridgeGone = true;
  }
  pump.changed.notify_all();
  // The rest waits for the next turn, so that the event loop handles paints and input in between.
  if (again) postTurn(std::make_shared<FeedTurn>(turn->pump, turn->bridge, turn->executor));
}

void TerminalBridge::writeLoop(std::shared_ptr<SSHShell> shell, AsyncStream<Outgoing> outgoing,
                               std::weak_ptr<TerminalBridge> bridge, std::shared_ptr<Executor> executor) {
  while (auto item = outgoing.next()) {
    try {
      if (item->kind == Outgoing::Case::write) {
        shell->write(item->bytes);
      } else {
        shell->resize(item->size.columns, item->size.rows);
      }
    } catch (...) {
      executor->post([bridge, error = std::current_exception()] {
        if (auto alive = bridge.lock()) alive->stopAndReport(error);
      });
      return;
    }
  }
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
  outgoing_.yield({Outgoing::Case::write, Bytes(bytes.begin(), bytes.end()), {}});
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
  outgoing_.yield({Outgoing::Case::resize, {}, next});
}

void TerminalBridge::stop() {
  assertMainThread();
  isRunning_ = false;
  outgoing_.finish();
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
