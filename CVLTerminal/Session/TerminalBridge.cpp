#include "CVLTerminal/Session/TerminalBridge.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "CVLBase/Concurrency/Task.h"

namespace cvl {

// The read pump's handle: its stop source, and the hand-over of one chunk at a time.
struct TerminalBridge::ReadPump {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable_any changed;
  bool handled = false;
  bool bridgeGone = false;
};

// One chunk's job: marks it handled when run, and when the executor drops the job without
// running it (closed at exit), so the reader never waits for it forever.
struct TerminalBridge::ChunkHandOver {
  explicit ChunkHandOver(std::shared_ptr<ReadPump> pump) : pump(std::move(pump)) {}
  ChunkHandOver(const ChunkHandOver&) = delete;
  ChunkHandOver& operator=(const ChunkHandOver&) = delete;
  ~ChunkHandOver() {
    if (!finished) finish(true);
  }
  void finish(bool bridgeGone) {
    finished = true;
    {
      std::lock_guard lock(pump->mutex);
      pump->handled = true;
      pump->bridgeGone = bridgeGone;
    }
    pump->changed.notify_all();
  }

  std::shared_ptr<ReadPump> pump;
  bool finished = false;
};

// A chunk on its way to `feed`: the part fed so far, and the hand-over finished after the last slice.
struct TerminalBridge::PendingChunk {
  std::shared_ptr<ChunkHandOver> handOver;
  std::weak_ptr<TerminalBridge> bridge;
  Bytes bytes;
  std::size_t fed = 0;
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
    {
      std::lock_guard lock(pump->mutex);
      pump->handled = false;
    }
    auto pending = std::make_shared<PendingChunk>();
    pending->handOver = std::make_shared<ChunkHandOver>(pump);
    pending->bridge = bridge;
    pending->bytes = std::move(*chunk);
    executor->post([pending, executor] { feedNextSlice(pending, executor); });
    pending.reset();
    std::unique_lock lock(pump->mutex);
    pump->changed.wait(lock, stop, [&] { return pump->handled; });
    if (pump->bridgeGone) return;
  }
  executor->post([bridge] {
    if (auto alive = bridge.lock()) alive->stopAndReport(nullptr);
  });
}

void TerminalBridge::feedNextSlice(std::shared_ptr<PendingChunk> pending, std::shared_ptr<Executor> executor) {
  auto alive = pending->bridge.lock();
  const bool stopped = pending->handOver->pump->stop.stop_requested();
  if (alive && !stopped) {
    const std::size_t size = std::min(feedSliceBytes, pending->bytes.size() - pending->fed);
    const std::size_t at = pending->fed;
    pending->fed += size;
    alive->feed_(ByteView(pending->bytes.data() + at, size));
    if (pending->fed < pending->bytes.size() && !pending->handOver->pump->stop.stop_requested()) {
      // Dropped unrun when the executor closes; the hand-over then ends the reader.
      executor->post([pending = std::move(pending), executor] { feedNextSlice(pending, executor); });
      return;
    }
  }
  pending->handOver->finish(!alive);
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
