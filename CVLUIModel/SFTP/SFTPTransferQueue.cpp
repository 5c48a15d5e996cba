/*
 * Runs queued uploads and downloads as background tasks, a limited number at a time, and keeps
 * each item's state, position and speed up to date. Pumping starts queued items in list order; a
 * worker gets a copy of its item, its reports are posted back to the main executor, and its result
 * frees the slot and pumps again. Cancelled attempts leave the task map at once but are remembered
 * until their worker has ended, because a retry or a clean-up must wait for it. The attempt number
 * tells a late result from that of the current attempt.
 */
#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

#include <algorithm>
#include <future>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/SFTP/SFTPErrorText.h"
#include "CVLUIModel/SFTP/SFTPPath.h"
#include "CVLUIModel/SFTP/SFTPTemporaryFile.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

// One started attempt: its task, and a signal that its worker has finished.
struct SFTPTransferQueue::Attempt {
  std::optional<Task> task;
  // Shared, since a later attempt and the removal of the temporary file may both wait for it.
  std::shared_future<void> ended;
};

namespace {

constexpr std::chrono::milliseconds speedSampleInterval{500};

// Rethrowing is how the type behind the pointer is found out, so the pointer must not be null.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<double> SFTPTransferQueue::Item::fraction() const {
  if (!totalBytes) return std::nullopt;
  // Avoids dividing by zero: an empty file stands at 0 until it is completed, then at 1.
  if (*totalBytes == 0) return state.is(State::Simple::completed) ? 1.0 : 0.0;
  // Capped, because the position can pass a total that was announced too small: 120 of 100 gives
  // 1.
  return std::min(1.0, static_cast<double>(position) / static_cast<double>(*totalBytes));
}

// Locked because a worker sets the flag while the queue may read it. Nothing here clears it again.
bool SFTPTransferQueue::DataMovedFlag::value() const {
  std::lock_guard guard(lock_);
  return value_;
}

void SFTPTransferQueue::DataMovedFlag::set() {
  std::lock_guard guard(lock_);
  value_ = true;
}

bool SFTPTransferQueue::ProgressThrottle::admit(bool isStartMark, Clock::time_point now) {
  // A start mark always passes and leaves the time untouched, so it does not hold back the first
  // progress report after it.
  if (isStartMark) return true;
  std::lock_guard guard(lock_);
  if (last_ && now - *last_ < interval) return false;
  last_ = now;
  return true;
}

SFTPTransferQueue::SFTPTransferQueue(QObject* parent) : QObject(parent) {}

// Attempts still running are not cancelled: their results find the queue gone.
SFTPTransferQueue::~SFTPTransferQueue() = default;

void SFTPTransferQueue::setItems(std::vector<Item> items) {
  if (items == items_) return;
  items_ = std::move(items);
  emit itemsChanged();
}

void SFTPTransferQueue::append(Item item) {
  items_.push_back(std::move(item));
  emit itemsChanged();
}

void SFTPTransferQueue::setMaxConcurrent(int value) {
  // Attempts already running are left alone; pump reads the new limit the next time it runs.
  if (value == maxConcurrent_) return;
  maxConcurrent_ = value;
  emit maxConcurrentChanged();
}

UUID SFTPTransferQueue::enqueueUpload(const std::filesystem::path& localURL, const std::string& remotePath,
                                      std::optional<std::filesystem::path> scopeURL,
                                      std::uint32_t permissions) {
  Item item;
  item.direction = Direction::upload;
  item.name = localURL.filename().string();
  item.localURL = localURL;
  item.remotePath = remotePath;
  item.permissions = permissions;
  item.scopeURL = std::move(scopeURL);
  // Read before the item is moved away. The transfer may already have started when the caller gets
  // the id.
  const UUID id = item.id;
  append(std::move(item));
  pump();
  return id;
}

UUID SFTPTransferQueue::enqueueDownload(const std::string& remotePath, const std::filesystem::path& localURL,
                                        std::optional<std::uint64_t> size) {
  Item item;
  item.direction = Direction::download;
  item.name = SFTPPath::lastComponent(remotePath);
  item.localURL = localURL;
  item.remotePath = remotePath;
  item.totalBytes = size;
  const UUID id = item.id;
  append(std::move(item));
  pump();
  return id;
}

// The pointer holds only until items_ is next changed.
SFTPTransferQueue::Item* SFTPTransferQueue::find(const UUID& id) {
  const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.id == id; });
  return it == items_.end() ? nullptr : &*it;
}

void SFTPTransferQueue::changeItem(const UUID& id, const std::function<void(Item&)>& change) {
  Item* item = find(id);
  if (item == nullptr) return;
  // The copy lets the signal be sent only for a real difference. The change must not add or remove
  // items, or the pointer would dangle.
  const Item before = *item;
  change(*item);
  if (*item != before) emit itemsChanged();
}

void SFTPTransferQueue::pump() {
  if (!client) return;
  for (;;) {
    // Read anew in each round, since start emits a signal whose receivers may change the limit. A
    // limit of 0 or less counts as 1. Cancelled attempts that are still winding down are not in
    // tasks_ and take no slot.
    const auto limit = static_cast<std::size_t>(std::max(maxConcurrent_, 1));
    if (tasks_.size() >= limit) break;
    const auto next = std::find_if(items_.begin(), items_.end(), [&](const Item& item) {
      return item.state.is(State::Simple::queued) && !tasks_.contains(item.id);
    });
    if (next == items_.end()) break;
    start(static_cast<std::size_t>(next - items_.begin()));
  }
  notifyIfIdle();
}

SFTPTransferQueue::ReportCallback SFTPTransferQueue::relayReport(std::shared_ptr<DataMovedFlag> flag,
                                                                 std::shared_ptr<ProgressThrottle> throttle,
                                                                 UUID id) {
  return [flag = std::move(flag), throttle = std::move(throttle), id, clock = now,
          self = QPointer<SFTPTransferQueue>(this)](const Report& report) {
    // Noted before the throttle, so that a dropped report still counts. A start offset above 0
    // means that data from before is being continued.
    if ((report.progress && report.progress->bytesTransferred > 0) ||
        (report.start && report.start->offset > 0)) {
      flag->set();
    }
    if (!throttle->admit(report.start.has_value(), clock())) return;
    MainExecutor::post([self, report, id] {
      // Checked when the posted call runs, as the queue may have been destroyed in the meantime.
      if (self) self->applyReport(report, id);
    });
  };
}

void SFTPTransferQueue::start(std::size_t index) {
  Item& item = items_[index];
  item.state = State::running();
  item.attempts += 1;
  item.checksum.reset();
  item.verified.reset();
  // The worker gets its own copy, because items_ may change or reallocate while it runs.
  const Item copy = item;
  const UUID id = item.id;
  const int attemptNumber = item.attempts;
  auto attemptSession = skipsRemoteDigest ? nullptr : session;
  auto throttle = std::make_shared<ProgressThrottle>();
  // Kept by item and not by attempt, so a retry learns through movedBefore whether an earlier
  // attempt had moved data.
  auto& flag = wroteData_[id];
  if (!flag) flag = std::make_shared<DataMovedFlag>();
  const bool movedBefore = flag->value();
  samples_[id] = {now(), 0};
  std::shared_future<void> previous;
  // A retried item may still have a cancelled worker; its signal is taken over here for the new
  // one to wait on.
  if (const auto node = stopping_.extract(id)) previous = node.mapped()->ended;

  auto attempt = std::make_shared<Attempt>();
  auto ended = std::make_shared<std::promise<void>>();
  attempt->ended = ended->get_future().share();
  auto report = relayReport(flag, throttle, id);
  attempt->task = Task::run(
      [copy, movedBefore, attemptClient = client, attemptSession, report, previous,
       ended](std::stop_token stop) {
        // Signals from a destructor, so that whoever waits is released also when run throws.
        struct Ended {
          std::shared_ptr<std::promise<void>> promise;
          ~Ended() { promise->set_value(); }
        } signal{ended};
        // Keeps two attempts at one item from working on the same files at once.
        if (previous.valid()) previous.wait();
        return run(copy, movedBefore, *attemptClient, attemptSession.get(), report, stop);
      },
      [self = QPointer<SFTPTransferQueue>(this), id, attemptNumber](TaskResult<Completion> result) {
        if (!self) return;
        if (result.hasValue()) {
          self->finish(id, attemptNumber, Outcome(result.value()));
        } else {
          self->finish(id, attemptNumber, Outcome(result.error()));
        }
      });
  // Registered before the signal, so a receiver that pumps finds the slot taken.
  tasks_[id] = std::move(attempt);
  emit itemsChanged();
}

void SFTPTransferQueue::applyReport(const Report& report, const UUID& id) {
  Item* current = find(id);
  // Reports are posted and can arrive after the item was cancelled or finished; they must not
  // alter it then.
  if (current == nullptr || !current->state.is(State::Simple::running)) return;
  changeItem(id, [&](Item& item) {
    if (report.start) {
      item.startOffset = report.start->offset;
      item.position = report.start->offset;
      if (report.start->total) item.totalBytes = report.start->total;
    }
    if (!report.progress) return;
    const auto at = now();
    // Progress never moves the position back; only a start mark sets it outright.
    item.position = std::max(item.position, report.progress->position);
    if (report.progress->totalBytes) item.totalBytes = report.progress->totalBytes;
    const auto sample = samples_.find(id);
    if (sample == samples_.end()) return;
    const auto elapsed = at - sample->second.first;
    const std::uint64_t bytes = report.progress->bytesTransferred;
    // A sample that is too short keeps the old base, so its bytes count towards the next one. A
    // byte count below the base would wrap around in the unsigned subtraction.
    if (elapsed < speedSampleInterval || bytes < sample->second.second) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double rate = static_cast<double>(bytes - sample->second.second) / seconds;
    // The first rate is taken as it is, later ones are smoothed: 1000 before and 2000 now give 0.4
    // * 2000 + 0.6 * 1000 = 1400.
    item.bytesPerSecond = item.bytesPerSecond == 0 ? rate : 0.4 * rate + 0.6 * item.bytesPerSecond;
    sample->second = {at, bytes};
  });
}

void SFTPTransferQueue::finish(const UUID& id, int attempt, Outcome outcome) {
  const Item* item = find(id);
  // A result counts only for the attempt that holds the slot. If attempt 1 was cancelled and
  // attempt 2 is running, the late result of 1 is dropped and 2 keeps its slot.
  const bool counts = tasks_.contains(id) && item != nullptr && item->attempts == attempt &&
                      item->state.is(State::Simple::running);
  if (!counts) {
    if (!tasks_.contains(id)) stopping_.erase(id);
    return;
  }
  // The slot is freed before the item changes, because receivers of that signal may pump.
  tasks_.erase(id);
  samples_.erase(id);
  changeItem(id, [&](Item& changed) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
      changed.bytesPerSecond = 0;
      changed.state = isCancellation(*error) ? State::cancelled() : State::failed(sftpErrorText(*error));
      return;
    }
    const auto& completion = std::get<Completion>(outcome);
    changed.state = State::completed();
    changed.startOffset = completion.result.startOffset;
    // The bytes moved cover this attempt alone: resumed at 300 with 700 moved, the position is
    // 1000, which also serves as the total when none is known.
    changed.position = completion.result.startOffset + completion.result.bytesTransferred;
    changed.totalBytes = completion.total.value_or(changed.position);
    // The average over the attempt replaces the smoothed speed; a duration of 0 gives 0 instead of
    // a division by zero.
    changed.bytesPerSecond =
        completion.result.duration > 0
            ? static_cast<double>(completion.result.bytesTransferred) / completion.result.duration
            : 0;
    changed.checksum = completion.checksum;
    changed.verified = completion.verified;
  });
  // Sent once the item shows its final state, and before pump can report the queue idle.
  if (std::holds_alternative<Completion>(outcome)) emit itemCompleted(id);
  pump();
}

void SFTPTransferQueue::cancel(const UUID& id) {
  const Item* item = find(id);
  if (item == nullptr || !item->state.isActive()) return;
  // Taking the attempt out frees the slot at once, though its worker may run on; stopping_ keeps
  // its end signal. An item without an attempt only changes its state.
  if (const auto node = tasks_.extract(id)) {
    node.mapped()->task->cancel();
    stopping_[id] = node.mapped();
  }
  changeItem(id, [](Item& changed) {
    changed.state = State::cancelled();
    changed.bytesPerSecond = 0;
  });
  pump();
}

void SFTPTransferQueue::retry(const UUID& id) {
  const Item* item = find(id);
  if (item == nullptr || !item->state.canRetry()) return;
  // The attempt count and the data-moved flag stay, so the next start carries on from them.
  changeItem(id, [](Item& changed) {
    changed.state = State::queued();
    changed.bytesPerSecond = 0;
  });
  pump();
}

void SFTPTransferQueue::remove(const UUID& id) {
  const Item* item = find(id);
  if (item == nullptr || item->state.isActive()) return;
  const Item removed = *item;
  // Erased before the temporary file is discarded, as that step looks for other items with the
  // same destination and would find this one.
  std::erase_if(items_, [&](const Item& each) { return each.id == id; });
  discardTemporary(removed);
  wroteData_.erase(id);
  emit itemsChanged();
}

void SFTPTransferQueue::clearFinished() {
  std::vector<Item> kept;
  std::vector<Item> removed;
  for (const auto& item : items_) {
    (item.state.isActive() ? kept : removed).push_back(item);
  }
  setItems(std::move(kept));
  for (const auto& item : removed) discardTemporary(item);
  std::erase_if(wroteData_, [&](const auto& entry) { return !contains(entry.first); });
}

void SFTPTransferQueue::stopAll() {
  // A copy, because cancel changes items_ and pumps. A queued item may thus start briefly before
  // its own turn to be cancelled comes.
  const auto snapshot = items_;
  for (const auto& item : snapshot) {
    if (item.state.isActive()) cancel(item.id);
  }
}

void SFTPTransferQueue::connectionLost(const std::string& message) {
  // With the client gone pump starts nothing, so queued items stay queued. Running ones are marked
  // failed with the message here, and their later cancellation results no longer count.
  client.reset();
  session.reset();
  for (auto& [id, attempt] : tasks_) {
    attempt->task->cancel();
    stopping_[id] = attempt;
    changeItem(id, [&](Item& changed) {
      changed.state = State::failed(message);
      changed.bytesPerSecond = 0;
    });
  }
  tasks_.clear();
  notifyIfIdle();
}

void SFTPTransferQueue::discardTemporary(const Item& item) {
  // Without an attempt nothing was written, and a completed transfer has no partial file left to
  // discard.
  if (item.attempts == 0 || item.state.is(State::Simple::completed)) return;
  // Another item with the same direction and destination may still need the partial file.
  const bool shared = std::any_of(items_.begin(), items_.end(), [&](const Item& other) {
    return other.direction == item.direction &&
           (item.direction == Direction::download ? other.localURL == item.localURL
                                                  : other.remotePath == item.remotePath);
  });
  if (shared) return;
  std::shared_future<void> previous;
  if (const auto stopping = stopping_.find(item.id); stopping != stopping_.end()) {
    previous = stopping->second->ended;
  }
  // Captures all it needs by value and never the queue, so it can outlive it. An upload's file can
  // be removed only while there is a client.
  Task::run([item, attemptClient = client, previous] {
    // After the attempt that may still be writing it.
    if (previous.valid()) previous.wait();
    if (item.direction == Direction::download) {
      std::error_code ignored;
      std::filesystem::remove(downloadTemporary(item.localURL), ignored);
    } else if (attemptClient) {
      // Follows a link first, since the temporary file lies beside the file that is really
      // replaced.
      attemptClient->removeFile(
          uploadTemporary(SFTPTemporaryFile::replacedPath(item.remotePath, *attemptClient)));
    }
  });
}

void SFTPTransferQueue::notifyIfIdle() {
  // Without a client the queue counts as idle even with active items, so waiters are not held up
  // by a lost connection.
  if (isBusy() && client) return;
  // The list is emptied before the calls, so a waiter that registers again is kept for the next
  // time.
  auto waiters = std::exchange(idleWaiters_, {});
  for (auto& waiter : waiters) waiter();
  if (onIdle) {
    // The callback may end the queue's owner; keep the function alive while it runs.
    const auto callback = onIdle;
    callback();
  }
}

void SFTPTransferQueue::waitUntilIdle(std::function<void()> resume) {
  if (isBusy() && client) {
    idleWaiters_.push_back(std::move(resume));
    return;
  }
  // When already idle, the function runs right here, before this call returns.
  resume();
}

bool SFTPTransferQueue::isBusy() const { return activeCount() > 0; }

bool SFTPTransferQueue::hasFinished() const {
  return std::any_of(items_.begin(), items_.end(), [](const Item& item) { return item.state.isFinished(); });
}

int SFTPTransferQueue::activeCount() const {
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [](const Item& item) { return item.state.isActive(); }));
}

// Hands out a copy, which later changes to the queue do not reach.
std::optional<SFTPTransferQueue::Item> SFTPTransferQueue::item(const UUID& id) const {
  const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& each) { return each.id == id; });
  if (it == items_.end()) return std::nullopt;
  return *it;
}

bool SFTPTransferQueue::contains(const UUID& id) const { return item(id).has_value(); }

}  // namespace cvl
