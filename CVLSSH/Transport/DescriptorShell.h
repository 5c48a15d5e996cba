#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CVLBase/Concurrency/BlockingBox.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl {

// After a read that follows another within `window` (or a gathering that filled up), reading
// goes on for up to `window` while more arrives, until `bytes` are gathered, and hands it over as
// one delivery: a writer that writes a line at a time then costs one delivery per window, not one
// per line. The first read after a quiet spell (a key's echo) goes over at once. A zero window
// hands over every read at once.
struct ReadGathering {
  std::chrono::microseconds window{0};
  std::size_t bytes = 0;
};

// A non-blocking descriptor offered as a shell: every read, write and end step runs on
// one serial queue. Reads go to a bounded output buffer and stop while it is full, so the
// writer on the descriptor's far side is held back; writes wait on the queue for
// writability without holding it, so reading goes on meanwhile and an end (by the
// descriptor or by close) fails the writes still waiting and closes the descriptor.
class DescriptorShell {
 public:
  // `onLineEnd` runs on the queue when the descriptor reports end of file or an error,
  // before the output ends; `beforeClosing` runs on the queue with the descriptor just
  // before it is closed, however the shell ends. The shell owns `fd` from here on. Output
  // deliveries are at most `readSize` bytes; reading pauses once `outputLimit` bytes wait.
  DescriptorShell(std::string label, int fd, std::size_t readSize, std::function<void()> onLineEnd = {},
                  std::function<void(int fd)> beforeClosing = {},
                  std::int64_t outputLimit = ShellOutputBuffer::defaultLimit, ReadGathering gathering = {});
  // Ends the output and closes the descriptor.
  ~DescriptorShell();
  DescriptorShell(const DescriptorShell&) = delete;
  DescriptorShell& operator=(const DescriptorShell&) = delete;

  ShellOutputBuffer& output() { return output_; }
  SerialQueue& queue() { return *queue_; }

  // Blocks until every byte was handed to the descriptor. SSHError::disconnected when the
  // shell has ended or ends first, or when the descriptor refuses the bytes.
  void write(ByteView bytes);
  // Runs `step` on the queue with the descriptor unless the line has ended by then.
  void perform(std::function<void(int fd)> step);
  // Ends the shell on the queue: `hangUp` first, then the waiting writes fail, the output
  // ends and the descriptor closes. Returns at once; false when close had already run.
  bool close(std::function<void()> hangUp = {});
  // Close has run, or the line has ended.
  bool isFinished() const;
  bool isClosed() const;

 private:
  struct PendingWrite {
    ByteView bytes;
    std::size_t written = 0;
    BlockingBox<bool> done;
  };

  void readAvailable();
  // Reads on after `count` bytes in the scratch buffer while the gathering allows; the new count.
  std::size_t gather(std::size_t count);
  void resumeReading();
  void flushWrites();
  void enqueue(PendingWrite* write);
  void endLine();

  const std::function<void()> onLineEnd_;
  const std::function<void(int fd)> beforeClosing_;
  const ReadGathering gathering_;
  // On the queue: when the last read ended, and whether it filled its gathering; the gathering
  // starts with the second read of a run.
  std::chrono::steady_clock::time_point lastRead_{};
  bool filled_ = false;
  ShellOutputBuffer output_;
  mutable std::mutex stateLock_;
  bool closed_ = false;
  bool ended_ = false;
  // Confined to the queue.
  int fd_;
  Bytes scratch_;
  std::deque<PendingWrite*> pending_;
  std::unique_ptr<FdWatch> readWatch_;
  std::unique_ptr<FdWatch> writeWatch_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace cvl
