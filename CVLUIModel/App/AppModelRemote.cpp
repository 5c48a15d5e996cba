#include "CVLBase/Concurrency/BlockingBox.h"
#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

std::optional<ServerOS> AppModel::probeOutcome(SSHSession& session) {
  Bytes output;
  try {
    output = session.execute(std::string(serverOSProbeCommand)).output;
  } catch (...) {
    return std::nullopt;
  }
  if (output.size() > maxProbeOutputBytes) output.resize(maxProbeOutputBytes);
  return detectServerOS(Text::decodeUTF8(output));
}

void AppModel::probeRemoteOS(const UUID& hostID, const std::shared_ptr<SSHSession>& session) {
  assertMainThread();
  Task::run([session] { return probeOutcome(*session); },
            [model = QPointer<AppModel>(this), hostID](TaskResult<std::optional<ServerOS>> result) {
              if (model && result.hasValue() && result.value()) model->recordDetectedOS(*result.value(), hostID);
            });
}

void AppModel::detectRemoteOS(const UUID& hostID, SSHSession& session, QPointer<AppModel> model) {
  const auto os = probeOutcome(session);
  if (!os || !model) return;
  auto written = std::make_shared<BlockingBox<bool>>();
  MainExecutor::shared()->post([model, os, hostID, written] {
    if (model) model->recordDetectedOS(*os, hostID);
    written->store(true);
  });
  written->wait();
}

void AppModel::recordDetectedOS(ServerOS os, const UUID& hostID) {
  assertMainThread();
  std::optional<SSHHost> host;
  try {
    host = database_.fetchRecord<SSHHost>(hostID, true);
  } catch (...) {
    return;
  }
  if (!host || host->deletedAt) return;
  const std::string hint(rawValue(os));
  if (host->osHint == hint) return;
  host->osHint = hint;
  try {
    database_.saveRecord(std::move(*host), Date::clock::now());
  } catch (...) {
    // The badge keeps its old hint.
  }
}

}  // namespace cvl
