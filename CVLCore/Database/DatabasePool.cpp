/*
 * Lets reads run beside one writer and moves observation refreshes off the writing thread. A
 * commit that concerns an observation opens a snapshot while the writer is still locked and queues
 * it; the refresh thread pops the job, fetches, gives the reader back and then delivers. Three
 * mutexes divide the state: one for the writer, one for the reader list and its count, one for the
 * job queue and the stop flag.
 */
#include "CVLCore/Database/DatabasePool.h"

#include <pthread.h>

#include "CVLCore/Database/DatabaseError.h"

namespace cvl {

namespace {

// Refreshes waiting for the background thread before writers wait for it.
constexpr std::size_t maximumPendingRefreshes = 32;

thread_local const DatabasePool* poolWritingOnThisThread = nullptr;

class WritingMark {
 public:
  explicit WritingMark(const DatabasePool* pool) { poolWritingOnThisThread = pool; }
  ~WritingMark() { poolWritingOnThisThread = nullptr; }
};

}  // namespace

// At least one reader is allowed, since with a limit of 0 an ordinary read would wait forever.
DatabasePool::DatabasePool(const std::string& path, std::string label, std::size_t maximumReaderCount)
    : path_(path),
      label_(std::move(label)),
      maximumReaderCount_(std::max<std::size_t>(1, maximumReaderCount)) {
  writer_ = std::make_unique<Database>(path_, Database::Mode::readWrite, label_);
  auto mode = writer_->fetchOne("PRAGMA journal_mode = WAL");
  auto text = mode ? (*mode)[0].text() : nullptr;
  if (!text || *text != "wal") {
    throw DatabaseError::misuse("could not switch " + path_ + " to write-ahead logging");
  }
  // Started last, so an exception from the steps above leaves no running thread behind.
  refresher_ = std::thread([this] {
    // Linux limits a thread name to 15 characters plus the terminator and rejects longer ones; a
    // 14-character label therefore keeps only the dot of its suffix.
    auto name = (label_ + ".db").substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    runRefreshes();
  });
}

DatabasePool::~DatabasePool() {
  {
    std::lock_guard lock(jobsMutex_);
    // Set under the mutex so that the refresh thread cannot miss it between testing its condition
    // and going to sleep. Jobs still queued are dropped, not run.
    stopping_ = true;
  }
  jobsChanged_.notify_all();
  refresher_.join();
}

std::unique_ptr<Database> DatabasePool::openReader() {
  return std::make_unique<Database>(path_, Database::Mode::readOnly, label_);
}

std::unique_ptr<Database> DatabasePool::acquireReader(bool allowOverflow) {
  std::unique_lock lock(readersMutex_);
  if (!allowOverflow) {
    readerReleased_.wait(lock,
                         [&] { return !idleReaders_.empty() || openReaderCount_ < maximumReaderCount_; });
  }
  if (!idleReaders_.empty()) {
    auto reader = std::move(idleReaders_.back());
    idleReaders_.pop_back();
    return reader;
  }
  // The place is counted before the lock is dropped, so other threads cannot exceed the limit
  // while this one opens its file. If opening fails, releaseReader(nullptr) gives the place back
  // and wakes a waiter.
  ++openReaderCount_;
  lock.unlock();
  try {
    return openReader();
  } catch (...) {
    releaseReader(nullptr);
    throw;
  }
}

void DatabasePool::releaseReader(std::unique_ptr<Database> reader) {
  {
    std::lock_guard lock(readersMutex_);
    // openReaderCount_ covers idle and lent readers alike. With a limit of 5 and one overflow
    // reader the count is 6: the next reader returned is closed, giving 5, and the one after that
    // is kept.
    if (reader && idleReaders_.size() < maximumReaderCount_ && openReaderCount_ <= maximumReaderCount_) {
      idleReaders_.push_back(std::move(reader));
    } else {
      --openReaderCount_;
    }
  }
  readerReleased_.notify_one();
}

void DatabasePool::readAccess(const std::function<void(Database&)>& body) {
  auto reader = acquireReader(false);
  try {
    inReadTransaction(*reader, body);
  } catch (...) {
    releaseReader(std::move(reader));
    throw;
  }
  releaseReader(std::move(reader));
}

std::unique_ptr<Database> DatabasePool::takeSnapshot() {
  // Runs with the writer held, so it must not wait for a free reader: a reader in use may itself
  // be waiting for the writer.
  auto reader = acquireReader(true);
  try {
    reader->execute("BEGIN DEFERRED TRANSACTION");
    // A deferred transaction takes its snapshot at the first read, not at BEGIN, so this query is
    // what pins the state.
    reader->execute("SELECT 1 FROM sqlite_master LIMIT 1");
  } catch (...) {
    releaseReader(nullptr);
    throw;
  }
  return reader;
}

void DatabasePool::writeAccess(const std::function<void(Database&)>& body) {
  // Tested before locking, because std::mutex is not recursive and the thread would otherwise wait
  // for itself.
  if (poolWritingOnThisThread == this) {
    throw DatabaseError::misuse("write access nested inside another write access of the same database");
  }
  std::lock_guard lock(writerMutex_);
  WritingMark mark(this);
  auto changed = inWriteTransaction(*writer_, body);
  if (changed.empty()) return;
  auto concerned = observations_.concernedBy(changed);
  if (concerned.empty()) return;
  // The snapshot is taken before writerMutex_ is released, so no later commit of this pool can
  // slip into it.
  enqueue({std::move(concerned), std::move(changed), takeSnapshot()});
}

void DatabasePool::startObservation(const std::shared_ptr<ObservationState>& state) {
  std::lock_guard lock(writerMutex_);
  observations_.add(state);
  enqueue({{state}, std::nullopt, takeSnapshot()});
}

void DatabasePool::enqueue(RefreshJob job) {
  {
    std::unique_lock lock(jobsMutex_);
    // A consumer that writes from the refresh thread itself must not wait for it.
    if (std::this_thread::get_id() != refresher_.get_id()) {
      jobsChanged_.wait(lock, [&] { return jobs_.size() < maximumPendingRefreshes || stopping_; });
    }
    jobs_.push_back(std::move(job));
  }
  // Waiting writers and the refresh thread share this condition; waking just one could pick a
  // thread that cannot proceed.
  jobsChanged_.notify_all();
}

void DatabasePool::runRefreshes() {
  for (;;) {
    RefreshJob job;
    {
      std::unique_lock lock(jobsMutex_);
      jobsChanged_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    jobsChanged_.notify_all();
    // A commit queued before an observation's first fetch may not concern it after all.
    std::erase_if(job.observations, [&](const auto& state) {
      return job.changedTables && !state->isConcernedBy(*job.changedTables);
    });
    auto deliveries = refreshAll(job.observations, *job.snapshot);
    try {
      // Ends the read transaction before the reader is lent out again. If that fails the
      // connection is dropped, and the null pointer passed on lowers the count.
      job.snapshot->execute("COMMIT TRANSACTION");
    } catch (...) {
      job.snapshot.reset();
    }
    releaseReader(std::move(job.snapshot));
    // Runs after the reader is back and with no pool lock held, so a consumer called directly can
    // read or write.
    for (const auto& delivery : deliveries) delivery();
  }
}

}  // namespace cvl
