/*
 * Assembles one sync stack: a provider for the chosen store, an engine over it and a service
 * around the engine. makeService picks the parts, makeEngineService joins them with the settings
 * from configuration, and factory binds an environment into the function that SyncController calls
 * with a choice.
 */
#include "CVLUIModel/Sync/LiveSync.h"

#include <unistd.h>

#include <fstream>

#include "CVLBase/Text/Text.h"
#include "CVLSync/Providers/GoogleAuthorizer.h"
#include "CVLSync/Providers/GoogleDriveProvider.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLUIModel/Sync/GoogleDriveSyncService.h"

namespace cvl {

namespace {

// PRETTY_HOSTNAME of /etc/machine-info, as hostnamectl keeps it; quotes removed.
std::string prettyHostName() {
  std::ifstream info("/etc/machine-info");
  std::string line;
  constexpr std::string_view key = "PRETTY_HOSTNAME=";
  // The first line with the key decides: PRETTY_HOSTNAME="Work PC" gives Work PC. A file that
  // cannot be opened fails the first getline and gives an empty name.
  while (std::getline(info, line)) {
    if (!Text::hasPrefix(line, key)) continue;
    auto value = line.substr(key.size());
    // Quotes go only as a matching pair. The length test keeps a lone quote, front and back at
    // once, from passing as one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

std::string LiveSync::deviceName() {
  if (auto pretty = prettyHostName(); !pretty.empty()) return pretty;
  // gethostname need not terminate a name it had to cut. The zeroed array and the size less one
  // keep the last byte as terminator, leaving room for 255 characters.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return platform();
}

SyncConfiguration LiveSync::configuration(std::string_view vaultKeyReference) {
  SyncConfiguration configuration;
  configuration.deviceName = deviceName();
  configuration.platform = platform();
  configuration.maxAttempts = 8;
  configuration.tombstoneRetention = 7'776'000;
  configuration.orphanGracePeriod = 86'400;
  configuration.vaultKeyReference = std::string(vaultKeyReference);
  return configuration;
}

std::shared_ptr<EngineSyncService> LiveSync::makeEngineService(std::shared_ptr<SyncProvider> provider,
                                                               const Environment& environment,
                                                               std::string_view vaultKeyReference) {
  return std::make_shared<EngineSyncService>(std::make_shared<SyncEngine>(
      environment.database, environment.secrets, std::move(provider), configuration(vaultKeyReference),
      environment.clock));
}

std::shared_ptr<SyncService> LiveSync::makeService(SyncProviderChoice choice, const Environment& environment) {
  switch (choice) {
    case SyncProviderChoice::off:
      return nullptr;
    case SyncProviderChoice::iCloud: {
      auto folder = environment.syncFolder();
      // SyncController shows a null service as not available, so no provider is ever made without
      // a path.
      if (!folder) return nullptr;
      // Only objects are made here: the folder is first touched by the service's first call. It
      // may be one that Syncthing, Nextcloud or Dropbox keeps in step with other computers.
      LocalFolderProvider::Options options;
      options.createOnFirstUse = true;
      options.keptInStepByOutsideTools = true;
      auto provider = std::make_shared<LocalFolderProvider>(*folder, options);
      return makeEngineService(std::move(provider), environment, VaultKeyStore::defaultReference);
    }
    case SyncProviderChoice::googleDrive: {
      auto authorizer = std::make_shared<GoogleAuthorizer>(environment.secrets, environment.session,
                                                           environment.clock, environment.endpoints,
                                                           environment.clientID);
      auto provider = std::make_shared<GoogleDriveProvider>(authorizer, environment.session, std::string(),
                                                            GoogleDriveAPI::Retry{}, environment.driveEndpoint);
      // Only the engine of this service is used; the wrapper around it is dropped at once. The
      // provider is passed by copy, as both the engine and the Drive service keep it, and moved
      // only in the next line.
      auto engine = makeEngineService(provider, environment, VaultKeyStore::googleDriveReference)->engine();
      return std::make_shared<GoogleDriveSyncService>(std::move(engine), std::move(provider), std::move(authorizer));
    }
  }
  // Reached only by a value that has no case above.
  return nullptr;
}

SyncController::Factory LiveSync::factory(Environment environment) {
  // The closure owns the environment and can outlive the caller. syncFolder is called anew on
  // every build, so a folder chosen later is picked up by the next service.
  return [environment = std::move(environment)](SyncProviderChoice choice) { return makeService(choice, environment); };
}

}  // namespace cvl
