#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLTerminal/Session/TerminalFeedScheduler.h"

namespace cvl {

// Pumps bytes between one shell and its session. Once the consumer has started taking its output,
// the read pump reads the shell's output ahead of it, up to `readAheadBytes` not yet fed, or
// `backgroundReadAheadBytes` while the bridge is not prioritised and the feed scheduler paces
// several background bridges; a consumer that takes nothing in leaves it with one chunk. So a slow consumer
// slows the reading of the shell. The output goes to `feed` on the main thread, in order, through the
// executor's feed scheduler: at most `feedSliceBytes` per turn of the event loop, less while other bridges'
// output waits too, so that paints and input are handled in between. A prioritised bridge (the focused
// terminal) and one just written to are fed first. The write pump performs queued writes and
// resizes one at a time in queue order, on a thread that runs only while some wait. The end of the output, or
// the first failed write or resize, is reported once through `onClose`. Used on the main thread only; the
// pumps run on threads of their own, each only while it has work, and hold the bridge weakly.
class TerminalBridge : public std::enable_shared_from_this<TerminalBridge> {
 public:
  struct Size {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    bool operator==(const Size&) const = default;
  };
  using Feed = std::function<void(ByteView)>;
  static constexpr std::size_t feedSliceBytes = TerminalFeedScheduler::sliceBytes;
  static constexpr std::size_t readAheadBytes = 8 * feedSliceBytes;
  // A background terminal among several is fed a few kilobytes a turn at most, so one slice ahead
  // keeps it supplied; many of them flooding at once then hold their shells back soon, instead of
  // first piling up output together while their shells take the CPUs from the main thread.
  static constexpr std::size_t backgroundReadAheadBytes = feedSliceBytes;
  // A reader whose shell has written nothing for this long ends its thread; the shell's next
  // output starts another, so an idle session keeps no thread for its output.
  static constexpr std::chrono::seconds idleReaderLinger{2};

  static std::shared_ptr<TerminalBridge> create(std::shared_ptr<SSHShell> shell, Feed feed);
  ~TerminalBridge();
  TerminalBridge(const TerminalBridge&) = delete;
  TerminalBridge& operator=(const TerminalBridge&) = delete;

  // Receives the error that stopped the bridge, or nullptr when the output simply ended.
  std::function<void(std::exception_ptr)> onClose;

  bool isRunning() const { return isRunning_; }
  // The last size queued to the shell.
  std::optional<Size> size() const { return size_; }
  const std::shared_ptr<SSHShell>& shell() const { return shell_; }

  // Starts both pumps, once; a stopped bridge stays stopped.
  void start();
  // Queue one write while running; empty input is never written.
  void send(ByteView bytes);
  void send(std::string_view text);
  // Queues a resize while running, for a positive grid that differs from the last one.
  void resize(std::int64_t columns, std::int64_t rows);
  // Whether this bridge's output goes first while several bridges' output waits.
  void setPrioritized(bool prioritized);
  bool isPrioritized() const { return prioritized_; }
  // Stops taking input: what was queued is still written, then the write pump ends.
  void stop();
  // Stops, and closes the shell when the bridge was running.
  void close();

 private:
  struct Outgoing {
    enum class Case { write, resize };
    Case kind = Case::write;
    Bytes bytes;
    Size size;
  };
  struct ReadPump;
  struct WritePump;

  TerminalBridge(std::shared_ptr<SSHShell> shell, Feed feed);
  // The pumps' threads; they reach the bridge only through jobs on the main executor.
  static void readLoop(std::shared_ptr<SSHShell> owner, SSHShellOutput* output,
                       std::shared_ptr<ReadPump> pump, std::shared_ptr<TerminalFeedScheduler> scheduler,
                       std::shared_ptr<Executor> executor);
  // Starts a reader again for output that came to a parked one.
  static void resumeReader(const std::weak_ptr<SSHShell>& owner, SSHShellOutput* output,
                           const std::shared_ptr<ReadPump>& pump,
                           const std::shared_ptr<TerminalFeedScheduler>& scheduler,
                           const std::shared_ptr<Executor>& executor);
  static void writeLoop(std::shared_ptr<SSHShell> shell, std::shared_ptr<WritePump> pump,
                        std::weak_ptr<TerminalBridge> bridge, std::shared_ptr<Executor> executor);
  void queueOutgoing(Outgoing item);
  // No more input is taken; what was queued is still written.
  void finishOutgoing();
  void stopAndReport(std::exception_ptr error);

  std::shared_ptr<SSHShell> shell_;
  Feed feed_;
  std::shared_ptr<Executor> executor_;
  std::shared_ptr<TerminalFeedScheduler> scheduler_;
  std::shared_ptr<WritePump> writePump_;
  std::shared_ptr<ReadPump> readPump_;
  bool isRunning_ = false;
  bool started_ = false;
  bool closeReported_ = false;
  bool prioritized_ = false;
  std::optional<Size> size_;
};

}  // namespace cvl
