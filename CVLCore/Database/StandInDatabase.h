#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Database/DatabaseWriter.h"

namespace cvl {

// Stands in for a database file that could not be opened (a full disk, say), until it can.
// Reads go to what can be read meanwhile: the file's last saved state, opened read-only, or
// an empty database in memory. Every write is refused with the failure, so no edit is taken
// that would be dropped. A worker tries the file again every interval, and at once after a
// refused write; once it opens, the file takes every read, write and observation, and each
// running observation delivers again from it.
class StandInDatabase final : public DatabaseWriter {
 public:
  // Opens the file, migrated; throws while it cannot be opened.
  using Open = std::function<std::shared_ptr<DatabaseWriter>()>;

  // `standIn` answers the reads meanwhile; `savedState` says whether it holds the file's rows.
  StandInDatabase(std::shared_ptr<DatabaseWriter> standIn, bool savedState, std::exception_ptr failure,
                  Open open, std::chrono::milliseconds interval);
  ~StandInDatabase() override;

  // The file's rows read-only, when they can be read as last saved (no write-ahead log holds
  // later ones) and their schema is current; else nothing. Disk work: not on the main thread.
  static std::shared_ptr<DatabaseWriter> savedStateOf(const std::filesystem::path& location,
                                                      const std::string& label,
                                                      const std::vector<std::string>& migrationNames);

  bool isOpen() const;
  // Whether the reads meanwhile show the file's rows as last saved.
  bool showsSavedState() const { return savedState_; }
  // Why the file cannot be opened: the last attempt's failure.
  std::exception_ptr failure() const;
  // Runs on the worker once the file has taken over.
  void whenOpened(std::function<void()> opened);
  // Asks the worker to try the file now; returns at once.
  void retryNow();

 protected:
  void readAccess(const std::function<void(Database&)>& body) override;
  void writeAccess(const std::function<void(Database&)>& body) override;
  void startObservation(const std::shared_ptr<ObservationState>& state) override;

 private:
  void retry(std::stop_token stop);
  std::shared_ptr<DatabaseWriter> current() const;

  const bool savedState_;
  const Open open_;
  const std::chrono::milliseconds interval_;
  // Held while observations start and while the file takes over, so none is missed or started twice.
  std::recursive_mutex switchMutex_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool retryAsked_ = false;
  bool opened_ = false;
  std::shared_ptr<DatabaseWriter> current_;
  std::exception_ptr failure_;
  std::function<void()> whenOpened_;
  std::vector<std::weak_ptr<ObservationState>> observations_;
  std::jthread worker_;
};

}  // namespace cvl
