#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CVLCore/Database/DatabaseWriter.h"

namespace cvl {

// One connection that serialises reads and writes alike; opened on ":memory:" it is a
// private in-memory database that vanishes with the object. Observation values are handed
// to their executors while the connection is held, which keeps commit order; a consumer
// whose executor runs jobs at once must not use this database from inside them.
class DatabaseQueue final : public DatabaseWriter {
 public:
  explicit DatabaseQueue(const std::string& path = ":memory:", std::string label = "CorvelSSH",
                         Database::Mode mode = Database::Mode::readWrite);

 protected:
  void readAccess(const std::function<void(Database&)>& body) override;
  void writeAccess(const std::function<void(Database&)>& body) override;
  void startObservation(const std::shared_ptr<ObservationState>& state) override;

 private:
  // Locks the connection, refusing a nested access from the thread that holds it.
  std::unique_lock<std::mutex> lock();

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_;
  Database database_;
  ObservationRegistry observations_;
};

}  // namespace cvl
