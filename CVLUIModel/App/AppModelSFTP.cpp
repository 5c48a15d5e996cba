#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

namespace cvl {

namespace {

// The questions of a host without a record: a typed password has nowhere to be saved.
class UnsavedHostPrompter final : public ConnectPrompter {
 public:
  explicit UnsavedHostPrompter(std::shared_ptr<ConnectPrompter> inner) : inner_(std::move(inner)) {}

  HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token stop) override {
    return inner_->hostKey(prompt, std::move(stop));
  }
  std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token stop) override {
    auto unsaved = request;
    unsaved.canSave = false;
    return inner_->password(unsaved, std::move(stop));
  }
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token stop) override {
    return inner_->keyboardInteractive(request, std::move(stop));
  }
  AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token stop) override {
    return inner_->agentUse(request, std::move(stop));
  }

 private:
  std::shared_ptr<ConnectPrompter> inner_;
};

}  // namespace

std::unique_ptr<SFTPBrowserModel> makeSFTPBrowser(AppModel& model, const UUID& hostID,
                                                  const SFTPBrowserPrompts& prompts,
                                                  SecurityKeyClient securityKeys) {
  std::string title;
  bool windowsHost = false;
  for (const auto& host : model.library().hosts) {
    if (host.id != hostID) continue;
    title = host.label;
    windowsHost = host.osHint && fromRawValue<ServerOS>(Text::lowercased(*host.osHint)) == ServerOS::windows;
    break;
  }
  // A quick-connect session's host lives only in memory; its browser connects to that target.
  std::optional<QuickConnectTarget> quick;
  if (const auto it = model.quickConnectTargets.find(hostID); it != model.quickConnectTargets.end()) {
    quick = it->second;
    title = quick->displayText();
  }
  const UUID id;
  model.backgroundJobIDs.insert(id);
  std::shared_ptr<ConnectPrompter> prompter = prompts.prompterFor ? prompts.prompterFor(id) : nullptr;
  if (quick && prompter) prompter = std::make_shared<UnsavedHostPrompter>(std::move(prompter));
  const ConnectionPlanner planner(model.database(), model.secrets().workerStore());
  const ConnectFlow flow(model.transport(), model.database(), model.secrets().workerStore(),
                         std::move(securityKeys));
  auto connector = [planner, flow, hostID, prompter, quick, keys = model.library().keys,
                    secrets = model.secrets().workerStore()](std::stop_token stop) {
    const auto plan = quick ? quick->plan(hostID, secrets ? AppModel::quickConnectKeys(keys, *secrets)
                                                          : std::vector<PlannedKey>())
                            : planner.plan(hostID);
    auto session = flow.open(plan, prompter, stop).session;
    if (stop.stop_requested()) {
      session->close();
      throw CancellationError();
    }
    try {
      return SFTPConnection{session->openSFTP(), session};
    } catch (...) {
      session->close();
      throw;
    }
  };
  auto browser = std::make_unique<SFTPBrowserModel>(id, hostID, title, connector);
  browser->transfers().skipsRemoteDigest = windowsHost;
  browser->onClose = [weak = QPointer<AppModel>(&model), id, remove = prompts.removePrompts] {
    if (!weak) return;
    weak->backgroundJobIDs.erase(id);
    if (remove) remove(id);
  };
  return browser;
}

}  // namespace cvl
