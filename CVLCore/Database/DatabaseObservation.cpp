/*
 * Runs observation fetches and decides which observations a commit touches. Each refresh records
 * the tables its fetch read, and that set is what later commits are compared with. Fetching and
 * delivering are separate steps: refresh returns a job, which the caller runs later to post the
 * value or error to the executor.
 */
#include "CVLCore/Database/DatabaseObservation.h"

#include <algorithm>

#include "CVLCore/Database/Database.h"

namespace cvl {

ObservationState::ObservationState(Fetch fetch, ObservationDelivery deliver,
                                   std::function<void(std::exception_ptr)> onError)
    : fetch_(std::move(fetch)), deliver_(std::move(deliver)), onError_(std::move(onError)) {}

std::function<void()> ObservationState::refresh(Database& database) {
  if (!isActive()) return {};
  // Queued jobs hold the state weakly: an executor that is never drained must not keep it.
  std::weak_ptr<ObservationState> weak = shared_from_this();
  auto deliver = deliver_;
  database.beginReadTracking();
  try {
    auto deliverValue = fetch_(database);
    auto region = database.endReadTracking();
    {
      // The fetch runs outside this lock; only the swap is guarded, because a committing thread
      // may be in isConcernedBy at the same time.
      std::lock_guard lock(regionMutex_);
      region_ = std::move(region);
    }
    return [weak, deliver, deliverValue] {
      deliver([weak, deliverValue] {
        // Checked when the job runs, not when it is queued, so a cancellation in between still
        // suppresses the value.
        auto self = weak.lock();
        if (self && !self->cancelled_) deliverValue();
      });
    };
  } catch (...) {
    // Closes the tracking begun above and discards its result; region_ keeps the tables of the
    // last successful fetch.
    database.endReadTracking();
    failed_ = true;
    auto error = std::current_exception();
    return [weak, deliver, error] {
      deliver([weak, error] {
        auto self = weak.lock();
        // Tests cancelled_ rather than isActive(): failed_ is already set here, so isActive()
        // would suppress the very error being reported.
        if (self && !self->cancelled_ && self->onError_) self->onError_(error);
      });
    };
  }
}

bool ObservationState::isConcernedBy(const std::set<std::string>& changedTables) const {
  std::lock_guard lock(regionMutex_);
  if (!region_) return true;
  return std::any_of(changedTables.begin(), changedTables.end(),
                     [&](const std::string& table) { return region_->count(table) > 0; });
}

void ObservationRegistry::add(std::shared_ptr<ObservationState> state) {
  std::lock_guard lock(mutex_);
  states_.push_back(std::move(state));
}

std::vector<std::shared_ptr<ObservationState>> ObservationRegistry::concernedBy(
    const std::set<std::string>& changedTables) {
  std::lock_guard lock(mutex_);
  // Ended observations leave the list here, at the next commit that changed something, rather than
  // when they are cancelled.
  std::erase_if(states_, [](const auto& state) { return !state->isActive(); });
  std::vector<std::shared_ptr<ObservationState>> concerned;
  for (const auto& state : states_) {
    if (state->isConcernedBy(changedTables)) concerned.push_back(state);
  }
  return concerned;
}

std::vector<std::function<void()>> refreshAll(const std::vector<std::shared_ptr<ObservationState>>& states,
                                              Database& database) {
  std::vector<std::function<void()>> deliveries;
  for (const auto& state : states) {
    // An observation that ended after it was selected returns an empty function, which must not
    // reach the caller's list of jobs.
    if (auto delivery = state->refresh(database)) deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

}  // namespace cvl
