#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cvl {

class Database;

// Hands a job to the executor on which observation values are delivered (the main
// executor in the application, a manual or direct one in tests).
using ObservationDelivery = std::function<void(std::function<void()>)>;

// The shared state of one observation: its fetch, the tables the last fetch read, and
// where its values and its error go.
class ObservationState : public std::enable_shared_from_this<ObservationState> {
 public:
  // Runs the fetch and returns the job that hands its value to the consumer.
  using Fetch = std::function<std::function<void()>(Database&)>;

  ObservationState(Fetch fetch, ObservationDelivery deliver, std::function<void(std::exception_ptr)> onError);

  // Fetches inside the caller's read transaction, records the tables read and returns
  // the job that delivers the value (or the error, which ends the observation). Empty
  // when the observation has ended.
  std::function<void()> refresh(Database& database);
  // True while the observation runs (neither cancelled nor ended by an error).
  bool isActive() const { return !cancelled_ && !failed_; }
  // Whether a commit that changed these tables concerns the observation; before its
  // first fetch every commit does.
  bool isConcernedBy(const std::set<std::string>& changedTables) const;
  void cancel() { cancelled_ = true; }

 private:
  Fetch fetch_;
  ObservationDelivery deliver_;
  std::function<void(std::exception_ptr)> onError_;
  std::atomic<bool> cancelled_ = false;
  std::atomic<bool> failed_ = false;
  mutable std::mutex regionMutex_;
  std::optional<std::set<std::string>> region_;
};

// The observations of one database handle.
class ObservationRegistry {
 public:
  void add(std::shared_ptr<ObservationState> state);
  // The active observations the changed tables concern; ended ones are dropped.
  std::vector<std::shared_ptr<ObservationState>> concernedBy(const std::set<std::string>& changedTables);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ObservationState>> states_;
};

// Refreshes the observations in one read; the returned jobs are run once the database
// is released, so that a consumer may use the database again.
std::vector<std::function<void()>> refreshAll(const std::vector<std::shared_ptr<ObservationState>>& states,
                                              Database& database);

// The consumer's handle on an observation; destroying it stops the observation.
class DatabaseObservation {
 public:
  explicit DatabaseObservation(std::shared_ptr<ObservationState> state) : state_(std::move(state)) {}
  ~DatabaseObservation() { cancel(); }
  DatabaseObservation(const DatabaseObservation&) = delete;
  DatabaseObservation& operator=(const DatabaseObservation&) = delete;

  // No value or error is delivered after this returns, even one already queued.
  void cancel() { state_->cancel(); }

 private:
  std::shared_ptr<ObservationState> state_;
};

}  // namespace cvl
