#include "CVLTerminal/SessionLogs/SessionLogWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/SessionLogs/SessionLogError.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"

namespace cvl {

namespace {

constexpr std::size_t maxBookmarkCharacters = 200;

// `done` counts the bytes that reached the file, also when the write fails part way.
void writeAll(int fd, ByteView bytes, const std::filesystem::path& path, std::size_t& done) {
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw SessionLogError::fileWriteFailed(path, errno);
    }
    done += static_cast<std::size_t>(written);
  }
}

void writeAll(int fd, ByteView bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  writeAll(fd, bytes, path, done);
}

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ByteView viewOf(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

std::shared_ptr<SessionLogWriter> SessionLogWriter::make(std::filesystem::path directory, UUID sessionID,
                                                         std::optional<UUID> hostID, std::string hostLabel,
                                                         Options options, Clock clock,
                                                         PartClosed onPartClosed, Failure onFailure,
                                                         Resumed onResumed) {
  return std::make_shared<SessionLogWriter>(
      Token{}, std::move(directory), sessionID, hostID, std::move(hostLabel), std::move(options),
      std::move(clock), std::move(onPartClosed), std::move(onFailure), std::move(onResumed));
}

SessionLogWriter::SessionLogWriter(Token, std::filesystem::path directory, UUID sessionID,
                                   std::optional<UUID> hostID, std::string hostLabel, Options options,
                                   Clock clock, PartClosed onPartClosed, Failure onFailure, Resumed onResumed)
    : sessionID_(sessionID),
      directory_(std::move(directory)),
      options_(std::move(options)),
      onPartClosed_(std::move(onPartClosed)),
      clock_(std::move(clock)),
      onFailure_(std::move(onFailure)),
      onResumed_(std::move(onResumed)),
      queue_(std::make_unique<SerialQueue>(AppIdentifier::bundleIdentifier() + ".sessionlog")),
      stripper_(ANSIStripper::defaultMaxLineBytes) {
  const Date start = clock_();
  info_ = SessionLogInfo::make(UUID(), sessionID_, 1, hostID, std::move(hostLabel), start, options_.timestamps,
                               options_.raw);
  textBuffer_.reserve(static_cast<std::size_t>(options_.flushThreshold) + 4096);
  SessionLogStore::ensureDirectory(directory_);
  openPart();
}

SessionLogWriter::~SessionLogWriter() {
  flushTimer_.reset();
  closeFiles();
}

void SessionLogWriter::closeFiles() {
  closeQuietly(textHandle_);
  closeQuietly(rawHandle_);
}

int SessionLogWriter::openLogFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw SessionLogError::fileWriteFailed(path, errno);
  // An existing file of that name keeps its old mode through O_TRUNC.
  if (::fchmod(fd, 0600) != 0) {
    const int code = errno;
    ::close(fd);
    throw SessionLogError::fileWriteFailed(path, code);
  }
  return fd;
}

void SessionLogWriter::openPart() {
  const SessionLogStore store(directory_);
  const auto textPath = store.fileURL(info_.id, SessionLogStore::FileKind::text);
  const auto rawPath = store.fileURL(info_.id, SessionLogStore::FileKind::raw);
  // A part that cannot be opened whole leaves no file behind, so nothing stays that no
  // listing or pruning would ever see.
  const auto discard = [&] {
    closeFiles();
    std::error_code ignored;
    std::filesystem::remove(textPath, ignored);
    if (options_.raw) std::filesystem::remove(rawPath, ignored);
  };
  try {
    textHandle_ = openLogFile(textPath);
    if (options_.raw) rawHandle_ = openLogFile(rawPath);
  } catch (...) {
    discard();
    throw;
  }
  SessionLogRegistry::insert(info_.id);
  headerLine_ = "# " + options_.strings.headerText(info_.hostLabel, info_.startedAt);
  if (info_.part >= 2) headerLine_.append(" ").append(options_.strings.continuedText(info_.part));
  headerLine_.push_back('\n');
  partTextBytes_ = 0;
  linesWritten_ = 0;
  batchLines_ = 0;
  textFileBytes_ = 0;
  rawFileBytes_ = 0;
  bufferHeader();
  try {
    saveInfo();
  } catch (...) {
    // Without its metadata the part could never be listed or pruned.
    SessionLogRegistry::remove(info_.id);
    textBuffer_.clear();
    discard();
    throw;
  }
}

void SessionLogWriter::bufferHeader() {
  textBuffer_.insert(textBuffer_.end(), headerLine_.begin(), headerLine_.end());
  partTextBytes_ += headerLine_.size();
  ++linesWritten_;
  ++batchLines_;
  markBatch();
}

void SessionLogWriter::record(ByteView chunk) {
  const auto n = static_cast<std::int64_t>(chunk.size());
  if (n == 0) return;
  {
    std::lock_guard lock(intakeMutex_);
    if (intake_.finished) return;
    if (intake_.pendingBytes + n > options_.maxPendingBytes) {
      intake_.droppedBytes += static_cast<std::uint64_t>(n);
      return;
    }
    intake_.pendingBytes += n;
  }
  Bytes copy(chunk.begin(), chunk.end());
  const Date date = clock_();
  queue_->async([self = shared_from_this(), copy = std::move(copy), date, n] {
    self->append(copy, date);
    std::lock_guard lock(self->intakeMutex_);
    self->intake_.pendingBytes -= n;
  });
}

void SessionLogWriter::columnsChanged(int columns) {
  queue_->async([self = shared_from_this(), columns] { self->stripper_.setColumns(columns); });
}

void SessionLogWriter::noteUnwritten(Date date) {
  if (unwrittenBytes_ == 0 || notedUnwritten_ != 0) return;
  // Counted once this note is on disk (see flush). Not a point to cut back to: a note alone is
  // no progress while writing still fails.
  notedUnwritten_ = unwrittenBytes_;
  bufferLine(viewOf("### " + options_.strings.unwrittenText(unwrittenBytes_)), date);
  noteEnd_ = textBuffer_.size();
}

void SessionLogWriter::noteDropped(Date date) {
  noteUnwritten(date);
  std::uint64_t dropped;
  {
    std::lock_guard lock(intakeMutex_);
    dropped = intake_.droppedBytes;
    intake_.droppedBytes = 0;
  }
  if (dropped == 0) return;
  info_.droppedBytes += dropped;
  writeAnnotation(options_.strings.droppedText(dropped), date);
  writeInfo();
}

void SessionLogWriter::append(const Bytes& chunk, Date date) {
  if (closed_) return;
  lastDate_ = date;
  noteDropped(date);
  const auto chunkStart = fedOutput_;
  fedOutput_ += chunk.size();
  if (options_.raw) rawBuffer_.insert(rawBuffer_.end(), chunk.begin(), chunk.end());
  // Each line ends a point to cut back to; a chunk's end is none, since the stripper may hold
  // the start of a line there.
  stripper_.feed(ByteView(chunk.data(), chunk.size()), [&](ByteView line) {
    textCovers_ = chunkStart + stripper_.handedAt();
    writeLine(line, date);
    markBatch();
  });
  const auto threshold = static_cast<std::size_t>(options_.flushThreshold);
  if (textBuffer_.size() >= threshold || rawBuffer_.size() >= threshold) flush();
  scheduleFlush();
}

void SessionLogWriter::bufferLine(ByteView line, Date date) {
  if (options_.timestamps) timestamp_.appendPrefix(date, textBuffer_);
  textBuffer_.insert(textBuffer_.end(), line.begin(), line.end());
  textBuffer_.push_back('\n');
  partTextBytes_ += line.size() + 1 + (options_.timestamps ? LogTimestamp::length : 0);
  ++linesWritten_;
  ++batchLines_;
}

void SessionLogWriter::writeLine(ByteView line, Date date) {
  // After a failed rollover nothing more is written or counted.
  if (closed_) return;
  bufferLine(line, date);
  if (textBuffer_.size() >= static_cast<std::size_t>(options_.flushThreshold)) flush();
  if (partTextBytes_ >= options_.maxFileBytes) rollOver(date);
}

void SessionLogWriter::writeAnnotation(const std::string& text, Date date) {
  std::string line("### ");
  line.append(text);
  writeLine(viewOf(line), date);
  markBatch();
}

void SessionLogWriter::flush() {
  if (textBuffer_.empty() && rawBuffer_.empty()) return;
  const SessionLogStore store(directory_);
  std::size_t textDone = 0;
  std::size_t rawDone = 0;
  bool noted = false;
  bool failed = false;
  std::uint64_t textStart = textFileBytes_;
  const std::uint64_t rawStart = rawFileBytes_;
  try {
    if (textTorn_ && textHandle_ >= 0) {
      const std::uint8_t lineFeed = '\n';
      writeAll(textHandle_, ByteView(&lineFeed, 1), store.fileURL(info_.id, SessionLogStore::FileKind::text));
      textTorn_ = false;
      textStart = ++textFileBytes_;
    }
    if (!textBuffer_.empty() && textHandle_ >= 0)
      writeAll(textHandle_, textBuffer_, store.fileURL(info_.id, SessionLogStore::FileKind::text), textDone);
    if (!rawBuffer_.empty() && rawHandle_ >= 0)
      writeAll(rawHandle_, rawBuffer_, store.fileURL(info_.id, SessionLogStore::FileKind::raw), rawDone);
    textFileBytes_ += textDone;
    rawFileBytes_ += rawDone;
    noted = countNote();
    if (failing_) {
      failing_ = false;
      if (onResumed_) onResumed_();
    }
  } catch (...) {
    noted = takeBackBatch(textStart, rawStart, textDone, rawDone);
    fail(std::current_exception(), false);
    failed = true;
  }
  // Bytes that failed are lost, never written twice; raw output whose text is still to come
  // stays for the next batch (see takeBackBatch).
  textBuffer_.clear();
  if (!failed) {
    rawBuffer_.clear();
    batchStart_ = fedOutput_;
  }
  batchLines_ = 0;
  batchMarks_.clear();
  batchTextCovers_ = textCovers_;
  if (failed) restartBatch();
  if (noted) writeInfo();
}

// The next batch after a failed one starts where the gap is: with the part's header where none
// of it reached the file, then the note of what was lost.
void SessionLogWriter::restartBatch() {
  if (closed_ || textHandle_ < 0) return;
  if (textFileBytes_ == 0) bufferHeader();
  noteUnwritten(lastDate_);
}

void SessionLogWriter::markBatch() {
  if (notedUnwritten_ != 0 && textBuffer_.size() == noteEnd_) return;
  batchMarks_.push_back({textBuffer_.size(), textCovers_});
}

bool SessionLogWriter::countNote() {
  if (notedUnwritten_ == 0) return false;
  info_.droppedBytes += notedUnwritten_;
  unwrittenBytes_ -= notedUnwritten_;
  notedUnwritten_ = 0;
  return true;
}

// What a failed batch left in the files is cut back to the last point where both hold all the
// output before it, so the gap is the output after that point, which the next note counts.
// Where a file cannot be cut back, its last line is ended before the next write instead.
bool SessionLogWriter::takeBackBatch(std::uint64_t textStart, std::uint64_t rawStart, std::size_t textDone,
                                     std::size_t rawDone) {
  const auto cutBack = [](int fd, std::uint64_t size) {
    const auto offset = static_cast<off_t>(size);
    return ::ftruncate(fd, offset) == 0 && ::lseek(fd, offset, SEEK_SET) == offset;
  };
  // Where the output at `covers` stands in the raw buffer.
  const auto rawIndex = [this](std::uint64_t covers) {
    return static_cast<std::size_t>(covers > batchStart_ ? covers - batchStart_ : 0);
  };
  std::size_t keptText = 0;
  std::uint64_t keptCovers = batchTextCovers_;
  for (const auto& [text, covers] : batchMarks_) {
    if (text > textDone || (rawHandle_ >= 0 && rawIndex(covers) > rawDone)) break;
    keptText = text;
    keptCovers = covers;
  }
  if (textDone > keptText && !cutBack(textHandle_, textStart + keptText)) {
    keptText = textDone;
    if (textBuffer_[keptText - 1] != '\n') textTorn_ = true;
  }
  textFileBytes_ = textStart + keptText;
  std::size_t rawKept = 0;
  if (rawHandle_ >= 0) {
    rawKept = rawIndex(keptCovers);
    if (rawDone > rawKept && !cutBack(rawHandle_, rawStart + rawKept)) rawKept = rawDone;
    rawFileBytes_ = rawStart + rawKept;
  }
  const auto keptLines =
      std::count(textBuffer_.begin(), textBuffer_.begin() + static_cast<std::ptrdiff_t>(keptText), '\n');
  linesWritten_ -= batchLines_ - keptLines;
  partTextBytes_ -= textBuffer_.size() - keptText;
  // A bookmark whose line was lost goes with it.
  std::erase_if(info_.bookmarks,
                [&](const SessionLogBookmark& bookmark) { return bookmark.line >= linesWritten_; });
  // Lost is the output the lost lines held, a line's start that the stripper held before the
  // point included; what follows the last of them is still to be written.
  unwrittenBytes_ += textCovers_ - keptCovers;
  const auto waiting = std::min(std::max(rawIndex(textCovers_), rawKept), rawBuffer_.size());
  rawBuffer_.erase(rawBuffer_.begin(), rawBuffer_.begin() + static_cast<std::ptrdiff_t>(waiting));
  batchStart_ += waiting;
  // A note that was lost is written again with the new total.
  if (keptText >= noteEnd_) return countNote();
  notedUnwritten_ = 0;
  return false;
}

void SessionLogWriter::scheduleFlush() {
  if (flushScheduled_ || (textBuffer_.empty() && rawBuffer_.empty())) return;
  flushScheduled_ = true;
  const auto interval = std::chrono::duration_cast<SerialQueue::Clock::duration>(
      std::chrono::duration<double>(options_.flushInterval));
  std::weak_ptr<SessionLogWriter> weak = weak_from_this();
  flushTimer_ = queue_->startTimer(interval, std::chrono::milliseconds(50), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->flushTimer_->cancel();
    // As a job, so the writer is never released inside its own timer's handler.
    self->queue_->async([self] {
      self->flushTimer_.reset();
      self->flushScheduled_ = false;
      self->flush();
    });
  });
}

void SessionLogWriter::saveInfo() {
  const auto path = SessionLogStore(directory_).fileURL(info_.id, SessionLogStore::FileKind::metadata);
  // Written aside and moved into place, so a reader never sees half a document.
  std::string asideName(1, '.');
  asideName.append(path.filename().string()).append(".new");
  const auto aside = directory_ / asideName;
  const int fd = openLogFile(aside);
  try {
    writeAll(fd, bytesFromString(info_.encoded()), aside);
    if (::fdatasync(fd) != 0) throw SessionLogError::fileWriteFailed(aside, errno);
  } catch (...) {
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(aside, ignored);
    throw;
  }
  ::close(fd);
  if (::rename(aside.c_str(), path.c_str()) != 0) throw SessionLogError::fileWriteFailed(path, errno);
}

void SessionLogWriter::writeInfo() {
  try {
    saveInfo();
  } catch (...) {
    fail(std::current_exception(), false);
  }
}

void SessionLogWriter::fail(std::exception_ptr error, bool stopped) {
  lastError_ = error;
  const bool report = stopped || !failing_;
  failing_ = true;
  if (report && onFailure_) onFailure_(error, stopped);
}

std::string SessionLogWriter::cleanedBookmarkName(const std::string& name) {
  std::string spaced;
  for (char32_t scalar : Text::scalars(name)) Text::appendScalar(spaced, Text::isControlCharacter(scalar) ? U' ' : scalar);
  return Text::prefixCharacters(Text::trimmingWhitespace(spaced), maxBookmarkCharacters);
}

void SessionLogWriter::addBookmark(const std::string& name) {
  const Date date = clock_();
  queue_->async([self = shared_from_this(), name = cleanedBookmarkName(name), date] { self->insertBookmark(name, date); });
}

void SessionLogWriter::insertBookmark(const std::string& name, Date date) {
  if (closed_) return;
  lastDate_ = date;
  noteDropped(date);
  info_.bookmarks.push_back(SessionLogBookmark{UUID(), name, date, linesWritten_});
  writeAnnotation(options_.strings.bookmarkText(name), date);
  flush();
  writeInfo();
}

void SessionLogWriter::rollOver(Date date) {
  closePart(date);
  info_ = SessionLogInfo::make(UUID(), sessionID_, info_.part + 1, info_.hostID, info_.hostLabel, date,
                               options_.timestamps, options_.raw);
  try {
    openPart();
  } catch (...) {
    closed_ = true;
    fail(std::current_exception(), true);
    return;
  }
  // Output the last part could not hold is noted at the start of this one.
  noteUnwritten(date);
}

void SessionLogWriter::finish() {
  {
    std::lock_guard lock(intakeMutex_);
    if (intake_.finished) return;
    intake_.finished = true;
  }
  const Date date = clock_();
  queue_->async([self = shared_from_this(), date] { self->close(date); });
}

void SessionLogWriter::close(Date date) {
  if (closed_) return;
  lastDate_ = date;
  noteDropped(date);
  if (stripper_.hasPendingText()) stripper_.flushLine([&](ByteView line) {
    textCovers_ = fedOutput_;
    writeLine(line, date);
  });
  writeAnnotation(options_.strings.stopped, date);
  if (closed_) return;
  closePart(date);
  closed_ = true;
}

void SessionLogWriter::closePart(Date date) {
  flush();
  // What a failed last batch put back belongs to no file now; the note goes to the next part.
  textBuffer_.clear();
  batchMarks_.clear();
  batchLines_ = 0;
  notedUnwritten_ = 0;
  closeFiles();
  info_.endedAt = date;
  writeInfo();
  SessionLogRegistry::remove(info_.id);
  if (onPartClosed_) onPartClosed_(info_);
}

void SessionLogWriter::drain() {
  queue_->sync([] {});
}

SessionLogInfo SessionLogWriter::currentInfo() {
  return queue_->sync([this] { return info_; });
}

bool SessionLogWriter::isFinished() const {
  std::lock_guard lock(intakeMutex_);
  return intake_.finished;
}

std::int64_t SessionLogWriter::pendingBytes() const {
  std::lock_guard lock(intakeMutex_);
  return intake_.pendingBytes;
}

}  // namespace cvl
