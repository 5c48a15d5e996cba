#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "CVLSSH/Mosh/MoshBootstrap.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"

namespace cvl {

class TerminalSession;

// The two replaceable steps of a Mosh connection: start the server over SSH, then open the
// session over UDP.
struct MoshConnector {
  std::function<MoshBootstrap::Connect(SSHSession&, const MoshBootstrap::Options&)> bootstrap;
  std::function<std::shared_ptr<SSHShell>(const std::string& host, std::int64_t port, const MoshKey& key,
                                          std::int64_t columns, std::int64_t rows, std::stop_token stop)>
      open;

  // The server bootstrap, then a MoshShell on the system's UDP with path watching and the
  // 15-second first-contact timeout.
  static MoshConnector standard();
};

namespace MoshSessions {

// The bootstrap options of a plan's Mosh settings.
MoshBootstrap::Options options(const MoshPlan& plan);

// The connect task's body, run on a worker: opens SSH with `openSSH` (the connect flow with
// the session's prompter), starts the server, runs `probe` over the still open SSH session,
// closes it, then opens the Mosh shell straight to the plan's endpoint host. Every failure is
// thrown; the SSH session is closed on every path.
std::shared_ptr<SSHShell> connect(const MoshPlan& plan, const MoshConnector& connector,
                                  const std::function<std::shared_ptr<SSHSession>(std::stop_token)>& openSSH,
                                  const std::function<void(SSHSession&)>& probe, std::int64_t columns,
                                  std::int64_t rows, std::stop_token stop);

// Copies the shell's link status into the session until the stream ends or the session has
// ended or is gone. Main thread.
void observeLinkStatus(const std::shared_ptr<MoshShell>& shell, TerminalSession* session);

}  // namespace MoshSessions

// Calls its handler on the main thread when the machine wakes from sleep (logind's
// PrepareForSleep going false on the system bus).
class MoshWakeObserver : public QObject {
  Q_OBJECT

 public:
  explicit MoshWakeObserver(std::function<void()> onWake, QObject* parent = nullptr);
  // False when the system bus or logind is not reachable.
  bool isConnected() const { return connected_; }

 private slots:
  void prepareForSleep(bool sleeping);

 private:
  std::function<void()> onWake_;
  bool connected_ = false;
};

}  // namespace cvl
