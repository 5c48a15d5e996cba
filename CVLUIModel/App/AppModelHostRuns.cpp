#include <QObject>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/ModelPrompter.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

std::shared_ptr<HostRunJob> AppModel::startHostRun(const std::string& command, const std::vector<UUID>& hostIDs) {
  assertMainThread();
  std::vector<std::pair<UUID, std::string>> hosts;
  for (const auto& id : hostIDs) {
    for (const auto& host : library_.hosts) {
      if (host.id == id) {
        hosts.emplace_back(id, host.label);
        break;
      }
    }
  }
  auto job = std::make_shared<HostRunJob>(command, hosts);
  backgroundJobIDs.insert(job->id());
  // The watcher keeps the job until its run has ended, then lets go of it and of its id.
  auto kept = std::make_shared<std::shared_ptr<HostRunJob>>(job);
  QObject::connect(job.get(), &HostRunJob::finished, job.get(), [model = QPointer<AppModel>(this), kept] {
    const auto finished = std::move(*kept);
    if (!finished || !model) return;
    model->backgroundJobIDs.erase(finished->id());
    model->removePrompts(finished->id());
  });
  job->start(
      transport_, database_, secrets_->workerStore(), std::make_shared<ModelPrompter>(*this, job->id()),
      hostRunWidth, [](std::exception_ptr error) { return ErrorText::message(error); }, securityKeys);
  return job;
}

void AppModel::cancelHostRun(HostRunJob& job) {
  assertMainThread();
  job.cancel();
  removePrompts(job.id());
}

std::shared_ptr<HostRunJob> AppModel::installKey(const SSHKeyRecord& key, const UUID& hostID) {
  std::string command;
  try {
    command = AuthorizedKeysInstall::installCommand(key.publicKey);
  } catch (...) {
    throw AuthorizedKeysInstall::Error::invalidPublicKey();
  }
  return startHostRun(command, {hostID});
}

}  // namespace cvl
