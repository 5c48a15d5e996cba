#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLTerminal/Session/TerminalOutputTap.h"
#include "CVLTerminal/SessionLogs/ANSIStripper.h"
#include "CVLTerminal/SessionLogs/LogTimestamp.h"
#include "CVLTerminal/SessionLogs/SessionLogInfo.h"
#include "CVLTerminal/SessionLogs/SessionLogStrings.h"

namespace cvl {

struct SessionLogWriterOptions {
  bool timestamps = true;
  bool raw = false;
  std::uint64_t maxFileBytes = 64 * 1024 * 1024;
  std::int64_t maxPendingBytes = 64 * 1024 * 1024;
  std::int64_t flushThreshold = 256 * 1024;
  double flushInterval = 1.0;
  SessionLogStrings strings;

  bool operator==(const SessionLogWriterOptions&) const = default;
};

// Records one session's output into a chain of log parts. `record` may be called from any
// thread and only counts, copies and queues; cleaning, timestamps, files and metadata are
// handled on the writer's own serial queue.
class SessionLogWriter final : public TerminalOutputTap, public std::enable_shared_from_this<SessionLogWriter> {
 public:
  using Options = SessionLogWriterOptions;
  using Clock = std::function<Date()>;
  using PartClosed = std::function<void(const SessionLogInfo&)>;
  // A write, metadata or rollover failure, on the writer's queue. `stopped` is true when the
  // writer has stopped writing for good (a part could not be opened). A run of failed
  // writes is reported once, until a write succeeds again.
  using Failure = std::function<void(std::exception_ptr error, bool stopped)>;
  // The first successful write after a reported failure, on the writer's queue.
  using Resumed = std::function<void()>;

  // Prepares the folder and opens part 1; throws what that throws.
  static std::shared_ptr<SessionLogWriter> make(std::filesystem::path directory, UUID sessionID,
                                                std::optional<UUID> hostID, std::string hostLabel,
                                                Options options, Clock clock, PartClosed onPartClosed = {},
                                                Failure onFailure = {}, Resumed onResumed = {});
  ~SessionLogWriter() override;
  SessionLogWriter(const SessionLogWriter&) = delete;
  SessionLogWriter& operator=(const SessionLogWriter&) = delete;

  void record(ByteView chunk) override;
  void finish() override;
  // Applies to the output recorded after it.
  void columnsChanged(int columns) override;
  // Returns at once; the bookmark is written after all output accepted before it.
  void addBookmark(const std::string& name);

  // Blocks until the work queued before the call has run.
  void drain();
  SessionLogInfo currentInfo();

  bool isFinished() const;
  std::int64_t pendingBytes() const;
  const UUID& sessionID() const { return sessionID_; }
  const std::filesystem::path& directory() const { return directory_; }
  const Options& options() const { return options_; }
  // Safe only while no work of the writer runs, for instance after drain().
  std::exception_ptr lastError() const { return lastError_; }

  // The name as a bookmark keeps it: control and format characters become spaces, spaces and
  // tabs are trimmed, at most 200 characters.
  static std::string cleanedBookmarkName(const std::string& name);

 private:
  struct Token {};

 public:
  SessionLogWriter(Token, std::filesystem::path directory, UUID sessionID, std::optional<UUID> hostID,
                   std::string hostLabel, Options options, Clock clock, PartClosed onPartClosed,
                   Failure onFailure, Resumed onResumed);

 private:
  struct Intake {
    std::int64_t pendingBytes = 0;
    std::uint64_t droppedBytes = 0;
    bool finished = false;
  };

  int openLogFile(const std::filesystem::path& path);
  void openPart();
  void append(const Bytes& chunk, Date date);
  void noteDropped(Date date);
  void noteUnwritten(Date date);
  void bufferHeader();
  void restartBatch();
  void markBatch();
  bool countNote();
  bool takeBackBatch(std::uint64_t textStart, std::uint64_t rawStart, std::size_t textDone,
                     std::size_t rawDone);
  void writeLine(ByteView line, Date date);
  void bufferLine(ByteView line, Date date);
  void writeAnnotation(const std::string& text, Date date);
  void flush();
  void scheduleFlush();
  void saveInfo();
  void writeInfo();
  void insertBookmark(const std::string& name, Date date);
  void rollOver(Date date);
  void close(Date date);
  void closePart(Date date);
  void closeFiles();
  void fail(std::exception_ptr error, bool stopped);

  const UUID sessionID_;
  const std::filesystem::path directory_;
  const Options options_;
  const PartClosed onPartClosed_;
  const Clock clock_;
  const Failure onFailure_;
  const Resumed onResumed_;
  std::unique_ptr<SerialQueue> queue_;

  mutable std::mutex intakeMutex_;
  Intake intake_;

  // Touched only on the queue (and by the constructor before the writer is shared).
  SessionLogInfo info_;
  int textHandle_ = -1;
  int rawHandle_ = -1;
  Bytes textBuffer_;
  Bytes rawBuffer_;
  std::uint64_t partTextBytes_ = 0;
  std::int64_t linesWritten_ = 0;
  ANSIStripper stripper_;
  LogTimestamp timestamp_;
  bool flushScheduled_ = false;
  std::unique_ptr<QueueTimer> flushTimer_;
  bool closed_ = false;
  bool failing_ = false;
  // The text file ends in a line cut short by a failed write.
  bool textTorn_ = false;
  // Bytes in the part's files, where a failed batch is cut back to.
  std::uint64_t textFileBytes_ = 0;
  std::uint64_t rawFileBytes_ = 0;
  // The part's header line, written again where a failed batch took it back.
  std::string headerLine_;
  // Output bytes recorded, where the raw buffer begins, and up to where the text holds all the
  // output (the end of its last line), also at the batch's start.
  std::uint64_t fedOutput_ = 0;
  std::uint64_t batchStart_ = 0;
  std::uint64_t textCovers_ = 0;
  std::uint64_t batchTextCovers_ = 0;
  // The text lines of the batch in the buffers, and the points in it (text bytes, output
  // covered) that a failed batch is cut back to.
  std::int64_t batchLines_ = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> batchMarks_;
  Date lastDate_{};
  // Output bytes lost with failed batches and not yet noted on disk, and the count that the
  // note now in the text buffer carries.
  std::uint64_t unwrittenBytes_ = 0;
  std::uint64_t notedUnwritten_ = 0;
  std::size_t noteEnd_ = 0;
  std::exception_ptr lastError_;
};

}  // namespace cvl
