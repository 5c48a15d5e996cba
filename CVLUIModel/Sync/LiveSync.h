#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Providers/GoogleDriveAPI.h"
#include "CVLSync/Providers/GoogleHTTP.h"
#include "CVLSync/Providers/GoogleOAuthConfig.h"
#include "CVLSync/Service/SyncService.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Sync/SyncPreferences.h"

namespace cvl {

// Builds the real sync stack for a choice. Only constructs objects: no input or output, and
// every call builds a new, independent stack.
class LiveSync {
 public:
  LiveSync() = delete;

  // What every stack is built over; tests point the Google parts at local peers.
  struct Environment {
    AppDatabase database;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<URLSession> session = URLSession::shared();
    GoogleOAuthConfig::Endpoints endpoints = GoogleOAuthConfig::endpoints();
    std::string clientID = GoogleOAuthConfig::clientID();
    std::string driveEndpoint = GoogleDriveAPI::defaultEndpoint;
    std::function<Date()> clock = [] { return Date::clock::now(); };
    // The sync folder the user chose, read each time a service is built.
    std::function<std::optional<std::string>()> syncFolder = [] { return std::optional<std::string>(); };
  };

  // None for off, and for the sync folder until one is chosen.
  static std::shared_ptr<SyncService> makeService(SyncProviderChoice choice, const Environment& environment);
  static SyncController::Factory factory(Environment environment);
  // An engine over the given store with the application's configuration.
  static std::shared_ptr<EngineSyncService> makeEngineService(std::shared_ptr<SyncProvider> provider,
                                                             const Environment& environment,
                                                             std::string_view vaultKeyReference);
  static SyncConfiguration configuration(std::string_view vaultKeyReference);

  // The computer's pretty host name, else its host name, else the platform.
  static std::string deviceName();
  static std::string platform() { return "Linux"; }
};

}  // namespace cvl
