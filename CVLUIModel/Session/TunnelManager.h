#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLSSH/Transport/SSHForward.h"

namespace cvl {

class SSHPortForward;
class SSHSession;

class TunnelError : public Error {
 public:
  enum class Case { invalidRule, notConnected };

  explicit TunnelError(Case value) : Error(value == Case::invalidRule ? "invalid rule" : "not connected"), case_(value) {}
  static TunnelError invalidRule() { return TunnelError(Case::invalidRule); }
  static TunnelError notConnected() { return TunnelError(Case::notConnected); }
  Case errorCase() const { return case_; }
  bool operator==(const TunnelError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// Turns a rule into a running forward on the session. Blocks its worker; throws
// TunnelError::invalidRule for a rule this version cannot run, and the SSH layer's errors.
namespace PortForwardStarter {
std::shared_ptr<SSHPortForward> start(const PortForwardRule& rule, SSHSession& session);
}

// Runs the forwarding rules of connected SSH sessions: what views show (a status per rule per
// session, observed through statusesChanged) and what it acts on (the connections and their
// running forwards). Main thread only; its operations never throw. Starts and stops run on
// workers and re-check the state when they come back.
class TunnelManager : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Case { running, failed, stopped, starting };

    Case kind = Case::stopped;
    std::int64_t port = 0;    // running: the bound port
    std::string message;      // failed: the sentence shown

    static Status running(std::int64_t port) { return {Case::running, port, {}}; }
    static Status failed(std::string message) { return {Case::failed, 0, std::move(message)}; }
    static Status stopped() { return {}; }
    static Status starting() { return {Case::starting, 0, {}}; }
    bool isOn() const { return kind == Case::running || kind == Case::starting; }
    bool operator==(const Status&) const = default;
  };

  explicit TunnelManager(QObject* parent = nullptr);
  ~TunnelManager() override;

  // Registers the session (stopping the forwards of an entry it replaces) and starts the
  // host's live auto-start rules.
  void attach(const UUID& sessionID, const UUID& hostID, std::shared_ptr<SSHSession> session,
              const std::vector<PortForwardRule>& rules);
  void detach(const UUID& sessionID);
  void start(const PortForwardRule& rule, const UUID& sessionID);
  void stop(const UUID& ruleID, const UUID& sessionID);
  void setRunning(bool on, const PortForwardRule& rule, const UUID& sessionID);

  Status status(const UUID& sessionID, const UUID& ruleID) const;
  std::optional<SSHForwardStats> stats(const UUID& sessionID, const UUID& ruleID) const;
  int activeCount(const UUID& sessionID) const;
  bool isAttached(const UUID& sessionID) const { return attached_.contains(sessionID); }
  const std::map<UUID, std::map<UUID, Status>>& statuses() const { return statuses_; }
  // Called once a start's outcome was recorded or dropped.
  std::function<void(const UUID& sessionID, const UUID& ruleID)> onStartSettled;

 signals:
  void statusesChanged();

 private:
  struct Attached {
    UUID hostID;
    std::shared_ptr<SSHSession> session;
    std::map<UUID, std::shared_ptr<SSHPortForward>> forwards;
  };

  void setStatus(const UUID& sessionID, const UUID& ruleID, Status status);
  void finishStart(const UUID& sessionID, const UUID& ruleID, std::shared_ptr<SSHPortForward> forward,
                   std::exception_ptr error);
  static void stopInBackground(std::vector<std::shared_ptr<SSHPortForward>> forwards);

  std::map<UUID, std::map<UUID, Status>> statuses_;
  std::map<UUID, Attached> attached_;
};

}  // namespace cvl
