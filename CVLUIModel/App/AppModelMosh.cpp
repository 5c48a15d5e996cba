#include "CVLBase/Concurrency/Executor.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/ModelPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Themes/ThemeResolution.h"

namespace cvl {

void AppModel::connectMosh(const std::shared_ptr<TerminalSession>& session, const MoshPlan& plan,
                           const UUID& hostID) {
  assertMainThread();
  const UUID id = session->id();
  session->setTitle(plan.ssh.label);
  themeRefs[id] = plan.ssh.themeName;
  session->setTheme(resolveTheme(plan.ssh.themeName, settings_, themes_));
  std::shared_ptr<ConnectPrompter> prompter = std::make_shared<ModelPrompter>(*this, id);
  const auto size = session->terminalSize();
  ConnectFlow flow(transport_, database_, secrets_->workerStore(), securityKeys);
  const QPointer<AppModel> model(this);

  auto task = Task::run(
      [flow, plan, prompter, size, connector = moshConnector, hostID, model](std::stop_token stop) {
        auto openSSH = [&](std::stop_token token) { return flow.open(plan.ssh, prompter, token).session; };
        // The remote system is probed while the bootstrap's SSH session is still open.
        auto probe = [&](SSHSession& ssh) { AppModel::detectRemoteOS(hostID, ssh, model); };
        auto shell = MoshSessions::connect(plan, connector, openSSH, probe, size.columns, size.rows, stop);
        return std::pair{shell, stop};
      },
      [model, weak = std::weak_ptr<TerminalSession>(session), id, hostID,
       label = plan.ssh.label](TaskResult<std::pair<std::shared_ptr<SSHShell>, std::stop_token>> result) {
        auto session = weak.lock();
        if (!result.hasValue()) return failConnect(model, session.get(), id, result.error());
        auto [shell, stop] = std::move(result.value());
        if (!session || stop.stop_requested() || !model || !model->session(id)) {
          shell->close();
          return;
        }
        session->start(shell);
        if (auto mosh = std::dynamic_pointer_cast<MoshShell>(shell)) MoshSessions::observeLinkStatus(mosh, session.get());
        if (model->services.registerRecording) model->services.registerRecording(*session, hostID, label);
        if (auto text = model->startupInput(hostID)) session->sendText(*text);
        model->connectTasks.erase(id);
      });
  connectTasks.insert_or_assign(id, task);
}

void AppModel::repaintMoshSessions() {
  for (const auto& session : sessions_) {
    if (auto mosh = std::dynamic_pointer_cast<MoshShell>(session->shell())) mosh->requestRepaint();
  }
}

}  // namespace cvl
