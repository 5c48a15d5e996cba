/*
 * Answers reads from a substitute database while a worker thread keeps trying to open the real
 * file, then switches over to that file once and ends the worker. The worker sleeps on wake_,
 * calls open_ with no lock held, and on success swaps current_ and restarts the active
 * observations on the file. mutex_ guards the state shared with callers and is held briefly;
 * switchMutex_ keeps the swap and the start of an observation apart. Where both are held,
 * switchMutex_ is taken first.
 */
#include "CVLCore/Database/StandInDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "CVLCore/Database/DatabaseMigrator.h"
#include "CVLCore/Database/DatabaseQueue.h"

namespace cvl {

namespace {

// A file name as the path of a SQLite URI: every byte but the unreserved ones escaped.
std::string uriPath(const std::filesystem::path& location) {
  // A raw ? or # would end the path part of the URI, so "/my db?" becomes "/my%20db%3F". The bytes
  // are unsigned because isalnum is undefined for negative values.
  std::string path;
  for (const unsigned char byte : std::filesystem::absolute(location).string()) {
    if (std::isalnum(byte) || byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      path += static_cast<char>(byte);
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      path += escaped;
    }
  }
  return path;
}

}  // namespace

// worker_ is the last member, so the thread starts only when all the state it uses has been built.
StandInDatabase::StandInDatabase(std::shared_ptr<DatabaseWriter> standIn, bool savedState,
                                 std::exception_ptr failure, Open open, std::chrono::milliseconds interval)
    : savedState_(savedState),
      open_(std::move(open)),
      interval_(interval),
      current_(std::move(standIn)),
      failure_(std::move(failure)),
      worker_([this](std::stop_token stop) { retry(stop); }) {}

// Being last also means worker_ is destroyed first: it requests a stop, which ends the wait, and
// joins while the mutexes still exist. An open_ call in progress is waited for.
StandInDatabase::~StandInDatabase() = default;

std::shared_ptr<DatabaseWriter> StandInDatabase::savedStateOf(const std::filesystem::path& location,
                                                              const std::string& label,
                                                              const std::vector<std::string>& migrationNames) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(location, error)) return nullptr;
  // Rows committed to the log and not yet into the file would be missing from a read of the file
  // alone; a log is empty once the last connection has closed.
  const auto log = location.string() + "-wal";
  if (std::filesystem::exists(log, error) && std::filesystem::file_size(log, error) != 0) return nullptr;
  try {
    // Immutable: read without the log's shared-memory index, which a full disk cannot hold.
    auto saved = std::make_shared<DatabaseQueue>("file:" + uriPath(location) + "?mode=ro&immutable=1", label,
                                                 Database::Mode::readOnly);
    const auto applied = saved->read([](Database& database) { return DatabaseMigrator::appliedMigrations(database); });
    // Extra applied migrations do not matter; one missing name rejects the saved state.
    const bool current = std::all_of(migrationNames.begin(), migrationNames.end(), [&](const std::string& name) {
      return std::find(applied.begin(), applied.end(), name) != applied.end();
    });
    return current ? saved : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool StandInDatabase::isOpen() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::exception_ptr StandInDatabase::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void StandInDatabase::whenOpened(std::function<void()> opened) {
  std::unique_lock lock(mutex_);
  if (!opened_) {
    // There is one slot, so a later callback replaces an earlier one that has not run.
    whenOpened_ = std::move(opened);
    return;
  }
  // Once the file is open the callback runs on the caller's thread, unlocked because it may call
  // methods that take mutex_ again.
  lock.unlock();
  if (opened) opened();
}

void StandInDatabase::retryNow() {
  {
    std::lock_guard lock(mutex_);
    // The flag outlasts a missed wake-up: if the worker is busy in open_, its next wait sees the
    // flag and returns at once.
    retryAsked_ = true;
  }
  wake_.notify_all();
}

std::shared_ptr<DatabaseWriter> StandInDatabase::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// The shared pointer from current() keeps the database alive for the whole read, even if the
// worker swaps it meanwhile.
void StandInDatabase::readAccess(const std::function<void(Database&)>& body) { current()->read(body); }

void StandInDatabase::writeAccess(const std::function<void(Database&)>& body) {
  std::unique_lock lock(mutex_);
  if (opened_) {
    auto file = current_;
    lock.unlock();
    file->write(body);
    return;
  }
  // Copied under the lock, since the worker may replace failure_ as soon as it is woken. This
  // write stays refused even if that attempt succeeds.
  auto failure = failure_;
  lock.unlock();
  // The user acts again: the disk may have room by now.
  retryNow();
  std::rethrow_exception(failure);
}

void StandInDatabase::startObservation(const std::shared_ptr<ObservationState>& state) {
  std::lock_guard switching(switchMutex_);
  std::erase_if(observations_, [](const auto& weak) {
    auto observation = weak.lock();
    return !observation || !observation->isActive();
  });
  observations_.push_back(state);
  startObservationOn(*current(), state);
}

void StandInDatabase::retry(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // Ends on a stop, on a request, or after interval_ with neither; the last two both lead to an
    // attempt.
    wake_.wait_for(lock, stop, interval_, [&] { return retryAsked_; });
    if (stop.stop_requested()) return;
    retryAsked_ = false;
    // Opening may take long, and reads and refused writes need mutex_ meanwhile.
    lock.unlock();
    std::shared_ptr<DatabaseWriter> file;
    std::exception_ptr failure;
    try {
      file = open_();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!file) {
      lock.lock();
      failure_ = failure;
      continue;
    }
    std::function<void()> opened;
    {
      // Observations started meanwhile run on the file from its first state on.
      std::lock_guard switching(switchMutex_);
      {
        std::lock_guard swap(mutex_);
        current_ = file;
        opened_ = true;
        failure_ = nullptr;
        opened = std::move(whenOpened_);
      }
      for (const auto& weak : observations_) {
        if (auto observation = weak.lock(); observation && observation->isActive())
          startObservationOn(*file, observation);
      }
      // No second switch follows, so the list has served its purpose.
      observations_.clear();
    }
    if (opened) opened();
    return;
  }
}

}  // namespace cvl
