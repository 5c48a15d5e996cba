/*
 * Connects the model to its sync controller, either with live services and stored preferences or
 * with an in-memory setup that offers no service. A SyncSetup supplies the factory and the
 * preferences, and makeSync moves both into the controller.
 */
#include <string>
#include <utility>

#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Sync/LiveSync.h"
#include "CVLUIModel/Sync/SyncPreferences.h"

namespace cvl {

AppModel::SyncSetup AppModel::SyncSetup::inMemory() {
  // The factory returns a null service for whichever provider is chosen.
  return {[](SyncProviderChoice) { return std::shared_ptr<SyncService>(); },
          std::make_shared<InMemorySyncPreferences>()};
}

AppModel::SyncSetup AppModel::SyncSetup::live(const AppDatabase& database, std::shared_ptr<SecretStore> secrets,
                                              std::shared_ptr<UserDefaults> defaults) {
  auto preferences = std::make_shared<UserDefaultsSyncPreferences>(std::move(defaults));
  LiveSync::Environment environment{database, std::move(secrets)};
  // Asks the shared preferences at each call, so a folder chosen later is picked up without
  // building a new environment.
  environment.syncFolder = [preferences] { return preferences->syncFolder(); };
  return {LiveSync::factory(std::move(environment)), preferences};
}

AppModel::AppModel(AppDatabase database, std::shared_ptr<SecretStore> secrets, std::shared_ptr<SSHTransport> transport,
                   std::shared_ptr<DeviceAuthenticating> authenticator, QObject* parent)
    : AppModel(std::move(database), std::move(secrets), std::move(transport), std::move(authenticator),
               SyncSetup::inMemory(), parent) {}

SyncScreens AppModel::syncScreens() {
  return {*sync_, [this] { return clipboard(); },
          [this](std::string message) { reportError(std::move(message)); }};
}

void AppModel::makeSync(SyncSetup setup) {
  QPointer<AppModel> model(this);
  sync_ = std::make_unique<SyncController>(
      std::move(setup.factory), std::move(setup.preferences), SyncController::Timing{},
      [] { return Date::clock::now(); },
      [model](const std::string& reason, std::function<void(bool)> answer) {
        // With the model gone nobody can confirm, so the request is answered with a refusal
        // instead of being left waiting.
        if (!model) return answer(false);
        model->confirmPresence(reason, std::move(answer));
      });
}

}  // namespace cvl
