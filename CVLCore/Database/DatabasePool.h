#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Database/DatabaseWriter.h"

namespace cvl {

// A database file in write-ahead-log mode: one writer connection that serialises write
// transactions in arrival order, and reader connections that read concurrently, each
// seeing the last state committed when its read began. Observations refresh on a
// background thread of the pool, each on a snapshot taken right after the commit, and hand
// their values to the executors from that thread in commit order. When too many refreshes
// wait, writers wait for them (a write made from the refresh thread itself never does).
class DatabasePool final : public DatabaseWriter {
 public:
  DatabasePool(const std::string& path, std::string label = "CorvelSSH", std::size_t maximumReaderCount = 5);
  ~DatabasePool() override;

 protected:
  void readAccess(const std::function<void(Database&)>& body) override;
  void writeAccess(const std::function<void(Database&)>& body) override;
  void startObservation(const std::shared_ptr<ObservationState>& state) override;

 private:
  // Refreshes of some observations on one snapshot reader, whose read transaction is open.
  struct RefreshJob {
    std::vector<std::shared_ptr<ObservationState>> observations;
    // The tables the commit changed; none for the first fetch of an observation.
    std::optional<std::set<std::string>> changedTables;
    std::unique_ptr<Database> snapshot;
  };

  std::unique_ptr<Database> openReader();
  // An idle or new reader; waits while the limit is reached unless overflow is allowed.
  std::unique_ptr<Database> acquireReader(bool allowOverflow);
  void releaseReader(std::unique_ptr<Database> reader);
  // A reader whose read transaction has begun, so it keeps the current committed state.
  std::unique_ptr<Database> takeSnapshot();
  // Called with the writer held, so that jobs are queued in commit order.
  void enqueue(RefreshJob job);
  void runRefreshes();

  std::string path_;
  std::string label_;
  std::size_t maximumReaderCount_;

  std::mutex writerMutex_;
  std::unique_ptr<Database> writer_;

  std::mutex readersMutex_;
  std::condition_variable readerReleased_;
  std::vector<std::unique_ptr<Database>> idleReaders_;
  std::size_t openReaderCount_ = 0;

  ObservationRegistry observations_;
  std::mutex jobsMutex_;
  std::condition_variable jobsChanged_;
  std::deque<RefreshJob> jobs_;
  bool stopping_ = false;
  std::thread refresher_;
};

}  // namespace cvl
