/*
 * Takes a Mosh connection from an SSH login to a running shell, and feeds link changes and
 * wake-ups to its users. SSH serves only to start the server: the port and key it yields are all
 * that the later step needs from it. connect must therefore finish with the SSH session before it
 * calls connector.open, and both steps come from the MoshConnector passed in.
 */
#include "CVLUIModel/Connection/MoshSessions.h"

#include <QDBusConnection>
#include <QPointer>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLTerminal/Session/TerminalSession.h"

namespace cvl {

MoshConnector MoshConnector::standard() {
  MoshConnector connector;
  connector.bootstrap = [](SSHSession& session, const MoshBootstrap::Options& options) {
    return MoshBootstrap::start(session, options);
  };
  connector.open = [](const std::string& host, std::int64_t port, const MoshKey& key, std::int64_t columns,
                      std::int64_t rows, std::stop_token stop) -> std::shared_ptr<SSHShell> {
    return MoshShell::start(host, port, key, columns, rows, {}, std::move(stop));
  };
  return connector;
}

MoshBootstrap::Options MoshSessions::options(const MoshPlan& plan) {
  return MoshBootstrap::Options::fromSettings(plan.options.serverPath, plan.options.portRange);
}

std::shared_ptr<SSHShell> MoshSessions::connect(
    const MoshPlan& plan, const MoshConnector& connector,
    const std::function<std::shared_ptr<SSHSession>(std::stop_token)>& openSSH,
    const std::function<void(SSHSession&)>& probe, std::int64_t columns, std::int64_t rows,
    std::stop_token stop) {
  // A view not yet laid out may report 0 columns or rows; 0 x 0 becomes 1 x 1.
  columns = std::max<std::int64_t>(columns, 1);
  rows = std::max<std::int64_t>(rows, 1);
  const auto session = openSSH(stop);
  // A stop that arrives while SSH is opening can still leave an open session here, so it is closed
  // before the throw.
  if (stop.stop_requested()) {
    session->close();
    throw CancellationError();
  }
  MoshBootstrap::Connect connect;
  try {
    connect = connector.bootstrap(*session, options(plan));
  } catch (...) {
    session->close();
    throw;
  }
  // The port and key are already held, so a failing probe costs only its own result.
  try {
    if (probe) probe(*session);
  } catch (...) {
    // Nothing of the probe reaches the connect.
  }
  session->close();
  checkCancellation(stop);
  return connector.open(plan.ssh.endpoint.host, connect.port, connect.key, columns, rows, stop);
}

void MoshSessions::observeLinkStatus(const std::shared_ptr<MoshShell>& shell, TerminalSession* session) {
  // QPointer turns null when the session is destroyed, so a late status finds nothing instead of a
  // dangling pointer.
  QPointer<TerminalSession> weak(session);
  shell->status()->consume(
      MainExecutor::shared(),
      [weak](MoshLinkStatus status) {
        if (!weak || weak->state().kind == TerminalSession::State::Case::ended) return;
        weak->setLinkStatus(status);
      },
      [] {});
}

MoshWakeObserver::MoshWakeObserver(std::function<void()> onWake, QObject* parent)
    : QObject(parent), onWake_(std::move(onWake)) {
  // The string-based SLOT needs prepareForSleep to stay a slot taking one bool, matching the
  // signal's argument.
  connected_ = QDBusConnection::systemBus().connect(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
      SLOT(prepareForSleep(bool)));
}

void MoshWakeObserver::prepareForSleep(bool sleeping) {
  if (!sleeping && onWake_) onWake_();
}

}  // namespace cvl
