#include "CVLUIModel/Session/TunnelManager.h"

#include <QPointer>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCore/Records/SyncableRecord.h"
#include "CVLSSH/Transport/SSHPortForward.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

std::shared_ptr<SSHPortForward> PortForwardStarter::start(const PortForwardRule& rule, SSHSession& session) {
  if (!rule.isValid()) throw TunnelError::invalidRule();
  const bool allowNonLoopback = !rule.isLoopbackBind();
  const bool hasDestination = rule.destinationHost && rule.destinationPort;
  if (rule.kind == "local") {
    if (!hasDestination) throw TunnelError::invalidRule();
    return session.startLocalForward(
        {rule.bindAddress, rule.bindPort, *rule.destinationHost, *rule.destinationPort, allowNonLoopback});
  }
  if (rule.kind == "remote") {
    if (!hasDestination) throw TunnelError::invalidRule();
    return session.startRemoteForward({rule.bindAddress, rule.bindPort, *rule.destinationHost, *rule.destinationPort});
  }
  if (rule.kind == "dynamic") return session.startDynamicForward({rule.bindAddress, rule.bindPort, allowNonLoopback});
  throw TunnelError::invalidRule();
}

TunnelManager::TunnelManager(QObject* parent) : QObject(parent) {}

TunnelManager::~TunnelManager() {
  std::vector<std::shared_ptr<SSHPortForward>> forwards;
  for (auto& [id, entry] : attached_) {
    for (auto& [rule, forward] : entry.forwards) forwards.push_back(forward);
  }
  stopInBackground(std::move(forwards));
}

void TunnelManager::stopInBackground(std::vector<std::shared_ptr<SSHPortForward>> forwards) {
  if (forwards.empty()) return;
  Task::run([forwards = std::move(forwards)] {
    for (const auto& forward : forwards) forward->stop();
  });
}

void TunnelManager::attach(const UUID& sessionID, const UUID& hostID, std::shared_ptr<SSHSession> session,
                           const std::vector<PortForwardRule>& rules) {
  if (const auto replaced = attached_.find(sessionID); replaced != attached_.end()) {
    std::vector<std::shared_ptr<SSHPortForward>> forwards;
    for (auto& [rule, forward] : replaced->second.forwards) forwards.push_back(forward);
    stopInBackground(std::move(forwards));
  }
  attached_[sessionID] = Attached{hostID, std::move(session), {}};
  statuses_[sessionID] = {};
  emit statusesChanged();
  for (const auto& rule : rules) {
    if (rule.autoStart && rule.hostID == hostID && !isDeleted(rule)) start(rule, sessionID);
  }
}

void TunnelManager::detach(const UUID& sessionID) {
  const auto entry = attached_.find(sessionID);
  if (entry == attached_.end()) return;
  std::vector<std::shared_ptr<SSHPortForward>> forwards;
  for (auto& [rule, forward] : entry->second.forwards) forwards.push_back(forward);
  attached_.erase(entry);
  statuses_.erase(sessionID);
  emit statusesChanged();
  stopInBackground(std::move(forwards));
}

void TunnelManager::setStatus(const UUID& sessionID, const UUID& ruleID, Status status) {
  const auto map = statuses_.find(sessionID);
  if (map == statuses_.end()) return;
  if (const auto old = map->second.find(ruleID); old != map->second.end() && old->second == status) return;
  map->second[ruleID] = std::move(status);
  emit statusesChanged();
}

void TunnelManager::start(const PortForwardRule& rule, const UUID& sessionID) {
  const auto entry = attached_.find(sessionID);
  if (entry == attached_.end()) return;
  if (status(sessionID, rule.id).isOn()) return;
  setStatus(sessionID, rule.id, Status::starting());
  Task::run([rule, session = entry->second.session] { return PortForwardStarter::start(rule, *session); },
            [manager = QPointer<TunnelManager>(this), sessionID,
             ruleID = rule.id](TaskResult<std::shared_ptr<SSHPortForward>> result) {
              std::shared_ptr<SSHPortForward> forward = result.hasValue() ? result.value() : nullptr;
              if (!manager) {
                if (forward) stopInBackground({forward});
                return;
              }
              manager->finishStart(sessionID, ruleID, std::move(forward), result.error());
              if (manager && manager->onStartSettled) manager->onStartSettled(sessionID, ruleID);
            });
}

void TunnelManager::finishStart(const UUID& sessionID, const UUID& ruleID, std::shared_ptr<SSHPortForward> forward,
                                std::exception_ptr error) {
  const auto entry = attached_.find(sessionID);
  if (forward) {
    const auto map = statuses_.find(sessionID);
    const bool stillStarting = map != statuses_.end() && map->second.contains(ruleID) &&
                               map->second.at(ruleID).kind == Status::Case::starting;
    if (entry == attached_.end() || !stillStarting) {
      stopInBackground({forward});
      return;
    }
    const auto port = forward->boundPort();
    entry->second.forwards[ruleID] = std::move(forward);
    setStatus(sessionID, ruleID, Status::running(port));
    return;
  }
  if (entry == attached_.end() || !statuses_.contains(sessionID)) return;
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const TunnelError& tunnel) {
    message = ErrorText::tunnelMessage(tunnel);
  } catch (const std::exception& other) {
    message = ErrorText::forwardMessage(other);
  } catch (...) {
    message = ErrorText::message(std::current_exception());
  }
  setStatus(sessionID, ruleID, Status::failed(std::move(message)));
}

void TunnelManager::stop(const UUID& ruleID, const UUID& sessionID) {
  const auto entry = attached_.find(sessionID);
  if (entry == attached_.end()) return;
  setStatus(sessionID, ruleID, Status::stopped());
  const auto forward = entry->second.forwards.find(ruleID);
  if (forward == entry->second.forwards.end()) return;
  auto taken = std::move(forward->second);
  entry->second.forwards.erase(forward);
  stopInBackground({std::move(taken)});
}

void TunnelManager::setRunning(bool on, const PortForwardRule& rule, const UUID& sessionID) {
  if (on) {
    start(rule, sessionID);
  } else {
    stop(rule.id, sessionID);
  }
}

TunnelManager::Status TunnelManager::status(const UUID& sessionID, const UUID& ruleID) const {
  const auto map = statuses_.find(sessionID);
  if (map == statuses_.end()) return Status::stopped();
  const auto recorded = map->second.find(ruleID);
  if (recorded == map->second.end()) return Status::stopped();
  if (recorded->second.kind != Status::Case::running) return recorded->second;
  if (const auto entry = attached_.find(sessionID); entry != attached_.end()) {
    if (const auto forward = entry->second.forwards.find(ruleID);
        forward != entry->second.forwards.end() && !forward->second->isActive()) {
      return Status::stopped();
    }
  }
  return recorded->second;
}

std::optional<SSHForwardStats> TunnelManager::stats(const UUID& sessionID, const UUID& ruleID) const {
  const auto entry = attached_.find(sessionID);
  if (entry == attached_.end()) return std::nullopt;
  const auto forward = entry->second.forwards.find(ruleID);
  if (forward == entry->second.forwards.end()) return std::nullopt;
  return forward->second->stats();
}

int TunnelManager::activeCount(const UUID& sessionID) const {
  const auto map = statuses_.find(sessionID);
  if (map == statuses_.end()) return 0;
  int count = 0;
  for (const auto& [ruleID, recorded] : map->second) {
    if (status(sessionID, ruleID).isOn()) ++count;
  }
  return count;
}

}  // namespace cvl
