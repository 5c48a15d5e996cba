/*
 * Owns the open file browsers, at most one of them presented, and builds new ones for a host.
 * open() reuses or creates a browser, presents it and connects it. close() takes it off screen but
 * releases it only when its transfers are idle, so a busy one lives on until its queue calls
 * onIdle. makeSFTPBrowser() assembles the model: a connector that plans, opens the session and
 * starts SFTP, plus the cleanup of the background job and prompts when the browser closes.
 */
#include "CVLUI/SFTP/SFTPBrowserStore.h"

#include <algorithm>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Connection/ConnectFlow.h"
#include "CVLUI/Connection/ConnectionPlanner.h"

namespace cvl {

SFTPBrowserStore::SFTPBrowserStore(QObject* parent) : QObject(parent) {}

// The QPointer inside onIdle doesn't help here: it becomes null only in the QObject destructor,
// after browsers_ has already been destroyed.
SFTPBrowserStore::~SFTPBrowserStore() {
  // Their queues must not call back into a store being destroyed.
  for (auto& browser : browsers_) browser->transfers().onIdle = nullptr;
}

std::vector<SFTPBrowserModel*> SFTPBrowserStore::browsers() const {
  std::vector<SFTPBrowserModel*> result;
  for (const auto& browser : browsers_) result.push_back(browser.get());
  return result;
}

void SFTPBrowserStore::setPresentedID(std::optional<UUID> id) {
  if (id == presentedID_) return;
  presentedID_ = id;
  emit presentedIDChanged();
}

// A closed browser is not reused, but a failed one is: it comes back showing its error and isn't
// connected again here, so the user decides when to retry.
SFTPBrowserModel* SFTPBrowserStore::open(const UUID& hostID, const Maker& maker) {
  SFTPBrowserModel* browser = nullptr;
  for (const auto& each : browsers_) {
    if (each->hostID() == hostID && !each->phase().is(SFTPBrowserModel::Phase::Simple::closed)) {
      browser = each.get();
      break;
    }
  }
  if (browser == nullptr) {
    auto made = maker();
    browser = made.get();
    // Captures the id and not the browser, so a late call finds no match in releaseIfIdle()
    // instead of using a dead pointer.
    made->transfers().onIdle = [self = QPointer<SFTPBrowserStore>(this), id = made->id()] {
      if (self) self->releaseIfIdle(id);
    };
    browsers_.push_back(std::move(made));
    emit browsersChanged();
  }
  setPresentedID(browser->id());
  if (browser->phase().failureMessage() == nullptr) browser->connect();
  return browser;
}

SFTPBrowserModel* SFTPBrowserStore::presented() const {
  if (!presentedID_) return nullptr;
  for (const auto& browser : browsers_) {
    if (browser->id() == *presentedID_) return browser.get();
  }
  return nullptr;
}

// releaseIfIdle() ignores a presented browser, so the presented id is cleared first. The id is
// copied up front because that signal can re-enter close() through the window's finished handler
// and take the browser out of the store.
void SFTPBrowserStore::close(SFTPBrowserModel* browser) {
  const UUID id = browser->id();
  if (presentedID_ == id) setPresentedID(std::nullopt);
  releaseIfIdle(id);
}

void SFTPBrowserStore::releaseIfIdle(const UUID& id) {
  if (presentedID_ == id) return;
  const auto it =
      std::find_if(browsers_.begin(), browsers_.end(), [&](const auto& each) { return each->id() == id; });
  if (it == browsers_.end() || (*it)->transfers().isBusy()) return;
  remove(it->get());
}

void SFTPBrowserStore::remove(SFTPBrowserModel* browser) {
  const UUID id = browser->id();
  if (presentedID_ == id) setPresentedID(std::nullopt);
  // Closing reports the queue idle, which re-enters here for the same browser.
  browser->close();
  std::vector<std::unique_ptr<SFTPBrowserModel>> removed;
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    if ((*it)->id() == id) {
      removed.push_back(std::move(*it));
      it = browsers_.erase(it);
    } else {
      ++it;
    }
  }
  // Nothing is left to remove when the re-entrant call has done the work; it has sent the signal
  // too, so the outer call must not send it twice.
  if (removed.empty()) return;
  emit browsersChanged();
  // Deleted after this turn: the caller may still be inside the browser's own code.
  for (auto& each : removed) {
    // The empty task only holds the browser until it runs. A shared_ptr keeps the lambda copyable,
    // which a captured unique_ptr would not.
    MainExecutor::post([browser = std::shared_ptr<SFTPBrowserModel>(std::move(each))] {});
  }
}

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
    // Lowercased first so that the hint's letter case doesn't matter; a missing hint counts as not
    // Windows.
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
  // The same id marks the background job, selects the prompter and identifies the browser, so
  // onClose can undo the first two.
  model.backgroundJobIDs.insert(id);
  std::shared_ptr<ConnectPrompter> prompter = prompts.prompterFor ? prompts.prompterFor(id) : nullptr;
  if (quick && prompter) prompter = std::make_shared<UnsavedHostPrompter>(std::move(prompter));
  const ConnectionPlanner planner(model.database(), model.secrets().workerStore());
  const ConnectFlow flow(model.transport(), model.database(), model.secrets().workerStore(),
                         std::move(securityKeys));
  // Runs later and captures copies rather than the model, so keys is the library's key list as it
  // was when the browser was made. A quick target plans from those keys, or from none without a
  // secret store; a saved host is planned by its id.
  auto connector = [planner, flow, hostID, prompter, quick, keys = model.library().keys,
                    secrets = model.secrets().workerStore()](std::stop_token stop) {
    const auto plan = quick ? quick->plan(hostID, secrets ? AppModel::quickConnectKeys(keys, *secrets)
                                                          : std::vector<PlannedKey>())
                            : planner.plan(hostID);
    auto session = flow.open(plan, prompter, stop).session;
    // A stop may arrive while open() is finishing. The session would then be left open with no
    // browser to use it, so it is closed before cancelling.
    if (stop.stop_requested()) {
      session->close();
      throw CancellationError();
    }
    try {
      return SFTPConnection{session->openSFTP(), session};
    } catch (...) {
      // The session is already open when openSFTP() fails, so it is closed before the original
      // error is passed on.
      session->close();
      throw;
    }
  };
  auto browser = std::make_unique<SFTPBrowserModel>(id, hostID, title, connector);
  browser->transfers().skipsRemoteDigest = windowsHost;
  // The model may be gone when the browser closes; the QPointer then skips both cleanup steps.
  browser->onClose = [weak = QPointer<AppModel>(&model), id, remove = prompts.removePrompts] {
    if (!weak) return;
    weak->backgroundJobIDs.erase(id);
    if (remove) remove(id);
  };
  return browser;
}

}  // namespace cvl
