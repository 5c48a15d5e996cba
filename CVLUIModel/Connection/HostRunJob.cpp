#include "CVLUIModel/Connection/HostRunJob.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"

namespace cvl {

void BoundedParallel::forEach(std::size_t count, int width, std::stop_token stop,
                              const std::function<void(std::size_t)>& operation) {
  std::mutex mutex;
  std::size_t next = 0;
  const auto take = [&]() -> std::optional<std::size_t> {
    std::lock_guard lock(mutex);
    if (next == count || stop.stop_requested()) return std::nullopt;
    return next++;
  };
  const auto lanes = std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 1)), count);
  std::vector<std::jthread> workers;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    workers.emplace_back([&] {
      while (const auto item = take()) operation(*item);
    });
  }
}

// What the workers share with the job; `job` is cleared when the job goes away and is read
// on the main thread only.
struct HostRunJob::Run {
  HostRunJob* job = nullptr;
  std::atomic<bool> alive{true};
  std::stop_source stop;
};

bool HostRunJob::State::isFinal() const {
  const auto* simple = std::get_if<Simple>(&value);
  return simple == nullptr || *simple == Simple::cancelled;
}

HostRunJob::HostRunJob(std::string command, const std::vector<std::pair<UUID, std::string>>& hosts,
                       QObject* parent)
    : QObject(parent), command_(std::move(command)) {
  std::set<UUID> seen;
  for (const auto& [hostID, label] : hosts) {
    if (seen.insert(hostID).second) entries_.push_back({hostID, label, State::pending()});
  }
}

HostRunJob::~HostRunJob() {
  if (run_) {
    run_->job = nullptr;
    run_->alive = false;
  }
}

bool HostRunJob::isComplete() const {
  if (isRunning_) return false;
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& entry) { return entry.state.isFinal(); });
}

std::optional<HostRunJob::Entry> HostRunJob::entry(const UUID& hostID) const {
  for (const auto& entry : entries_) {
    if (entry.hostID == hostID) return entry;
  }
  return std::nullopt;
}

void HostRunJob::start(std::shared_ptr<SSHTransport> transport, AppDatabase database,
                       std::shared_ptr<SecretStore> secrets, std::shared_ptr<ConnectPrompter> prompter,
                       int width, ErrorWording errorWording, SecurityKeyClient securityKeys) {
  assertMainThread();
  if (run_) return;
  setRunning(true);
  std::vector<UUID> hostIDs;
  for (const auto& entry : entries_) hostIDs.push_back(entry.hostID);
  run_ = std::make_shared<Run>();
  run_->job = this;
  const ConnectFlow flow(std::move(transport), database, secrets, std::move(securityKeys));
  const ConnectionPlanner planner(std::move(database), std::move(secrets));
  std::weak_ptr<Run> weak = run_;
  const auto post = [weak](UUID hostID, State state) {
    MainExecutor::post([weak, hostID, state = std::move(state)] {
      if (auto run = weak.lock(); run && run->job) run->job->setState(hostID, state);
    });
  };
  const auto runHost = [weak, post, flow, planner, prompter, errorWording,
                        command = command_](const UUID& hostID) {
    const auto run = weak.lock();
    if (!run || !run->alive) return;
    const auto stop = run->stop.get_token();
    if (stop.stop_requested()) return post(hostID, State::cancelled());
    post(hostID, State::connecting());
    const auto started = std::chrono::steady_clock::now();
    std::shared_ptr<SSHSession> session;
    try {
      const auto plan = planner.plan(hostID);
      session = flow.open(plan, prompter, stop).session;
      post(hostID, State::running());
      SSHCommandResult result;
      {
        // Closing the session from elsewhere ends the command at once.
        const std::stop_callback closeOnCancel(stop,
                                               [session] { Task::run([session] { session->close(); }); });
        checkCancellation(stop);
        result = session->executeKeepingTail(command, maxOutputBytes);
      }
      session->close();
      const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - started;
      post(hostID, State::finished({OutputText::decode(result.output), result.exitStatus, duration.count()}));
    } catch (...) {
      if (session) session->close();
      const auto error = std::current_exception();
      bool cancelled = stop.stop_requested();
      try {
        std::rethrow_exception(error);
      } catch (const CancellationError&) {
        cancelled = true;
      } catch (const ConnectFlowError& flowError) {
        cancelled = cancelled || flowError.errorCase() == ConnectFlowError::Case::cancelled;
      } catch (...) {
      }
      post(hostID, cancelled ? State::cancelled() : State::failed(errorWording(error)));
    }
  };
  Task::run(
      [weak, hostIDs, width, runHost] {
        const auto run = weak.lock();
        if (!run) return;
        const auto stop = run->stop.get_token();
        BoundedParallel::forEach(hostIDs.size(), width, stop,
                                 [&](std::size_t index) { runHost(hostIDs[index]); });
      },
      [weak](TaskResult<void>) {
        if (auto run = weak.lock(); run && run->job) run->job->finish();
      });
}

void HostRunJob::cancel() {
  assertMainThread();
  if (run_) run_->stop.request_stop();
  auto entries = entries_;
  for (auto& entry : entries) {
    if (entry.state == State::pending()) entry.state = State::cancelled();
  }
  setEntries(std::move(entries));
}

void HostRunJob::setState(const UUID& hostID, const State& state) {
  assertMainThread();
  auto entries = entries_;
  for (auto& entry : entries) {
    if (entry.hostID != hostID) continue;
    // A final state stays: workers report from other threads and may come after a cancel.
    if (!entry.state.isFinal()) entry.state = state;
    break;
  }
  setEntries(std::move(entries));
}

void HostRunJob::finish() {
  auto entries = entries_;
  for (auto& entry : entries) {
    if (!entry.state.isFinal()) entry.state = State::cancelled();
  }
  setEntries(std::move(entries));
  setRunning(false);
  emit finished();
}

void HostRunJob::setEntries(std::vector<Entry> entries) {
  if (entries == entries_) return;
  entries_ = std::move(entries);
  emit entriesChanged();
}

void HostRunJob::setRunning(bool running) {
  if (running == isRunning_) return;
  isRunning_ = running;
  emit isRunningChanged();
}

}  // namespace cvl
