/*
 * Runs each access on one connection under one mutex, and records the holding thread so that
 * nesting is refused instead of hanging. Observations refresh on the writing thread, in a read
 * transaction of their own after the commit, before the write returns.
 */
#include "CVLCore/Database/DatabaseQueue.h"

#include "CVLCore/Database/DatabaseError.h"

namespace cvl {

namespace {

void runAll(const std::vector<std::function<void()>>& jobs) {
  for (const auto& job : jobs) job();
}

// Marks the connection as held by this thread for the life of the guard.
class Ownership {
 public:
  explicit Ownership(std::atomic<std::thread::id>& owner) : owner_(owner) {
    owner_ = std::this_thread::get_id();
  }
  // A default thread id equals that of no running thread.
  ~Ownership() { owner_ = std::thread::id(); }

 private:
  std::atomic<std::thread::id>& owner_;
};

}  // namespace

DatabaseQueue::DatabaseQueue(const std::string& path, std::string label, Database::Mode mode)
    : database_(path, mode, std::move(label)) {}

std::unique_lock<std::mutex> DatabaseQueue::lock() {
  // Reading the owner without the mutex is enough: it can equal this thread's id only if this
  // thread stored it.
  if (owner_ == std::this_thread::get_id()) {
    throw DatabaseError::misuse("database access nested inside another access of the same database");
  }
  return std::unique_lock(mutex_);
}

void DatabaseQueue::readAccess(const std::function<void(Database&)>& body) {
  auto guard = lock();
  // Declared after the guard and so destroyed first: the mark is cleared before the mutex opens,
  // and cannot wipe out the next holder's.
  Ownership ownership(owner_);
  inReadTransaction(database_, body);
}

void DatabaseQueue::writeAccess(const std::function<void(Database&)>& body) {
  auto guard = lock();
  Ownership ownership(owner_);
  auto changed = inWriteTransaction(database_, body);
  if (changed.empty()) return;
  auto concerned = observations_.concernedBy(changed);
  if (concerned.empty()) return;
  std::vector<std::function<void()>> deliveries;
  inReadTransaction(database_, [&](Database& database) { deliveries = refreshAll(concerned, database); });
  // The jobs run once the read transaction is closed, though the mutex is still held.
  runAll(deliveries);
}

void DatabaseQueue::startObservation(const std::shared_ptr<ObservationState>& state) {
  auto guard = lock();
  Ownership ownership(owner_);
  observations_.add(state);
  std::vector<std::function<void()>> deliveries;
  inReadTransaction(database_, [&](Database& database) { deliveries = refreshAll({state}, database); });
  runAll(deliveries);
}

}  // namespace cvl
