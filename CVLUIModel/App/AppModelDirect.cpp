#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Themes/ThemeResolution.h"

namespace cvl {

namespace {

// The opened shell of a direct connect, and whether it was cancelled meanwhile.
struct OpenedShell {
  std::shared_ptr<SSHShell> shell;
  std::stop_token stop;
};

}  // namespace

std::string AppModel::strippingControlCharacters(std::string_view text) {
  std::string kept;
  for (const char32_t scalar : Text::scalars(text)) {
    if (!Text::hasProperty(scalar, Text::ScalarProperty::control)) Text::appendScalar(kept, scalar);
  }
  return kept;
}

std::string AppModel::telnetWarningBanner() {
  return "\x1b[1;33m\u26A0 " +
         strippingControlCharacters(
             uiText("Telnet is not encrypted: everything you type, passwords included, can be read on the network.")) +
         "\x1b[0m\r\n";
}

void AppModel::connectDirect(const DirectPlan& plan, const std::shared_ptr<TerminalSession>& session) {
  assertMainThread();
  const UUID id = session->id();
  session->setTitle(plan.label);
  themeRefs[id] = plan.themeName;
  session->setTheme(resolveTheme(plan.themeName, settings_, themes_));
  if (plan.kind == HostConnectionKind::telnet) {
    const auto banner = telnetWarningBanner();
    session->engine().feed(ByteView(reinterpret_cast<const std::uint8_t*>(banner.data()), banner.size()));
  }
  const auto size = session->terminalSize();
  auto task = Task::run(
      [connector = directConnector, plan, size](std::stop_token stop) {
        auto shell = connector.connect(plan, size.columns, size.rows, stop);
        return OpenedShell{std::move(shell), stop};
      },
      [model = QPointer<AppModel>(this), weak = std::weak_ptr<TerminalSession>(session), id,
       hostID = plan.hostID, label = plan.label](TaskResult<OpenedShell> result) {
        auto session = weak.lock();
        if (!result.hasValue()) return failConnect(model, session.get(), id, result.error());
        auto opened = std::move(result.value());
        if (!session || opened.stop.stop_requested()) {
          opened.shell->close();
          return;
        }
        session->start(opened.shell);
        if (model && model->services.registerRecording) model->services.registerRecording(*session, hostID, label);
        if (model) model->connectTasks.erase(id);
      });
  connectTasks.insert_or_assign(id, task);
}

}  // namespace cvl
