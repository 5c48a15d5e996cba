/*
 * Ties the engine-backed sync service to a Google account: sign-in goes to the shared GoogleSignIn
 * flow, deletion to the engine and then to the provider.
 */
#include "CVLUIModel/Sync/GoogleDriveSyncService.h"

#include "CVLUIModel/Sync/GoogleSignIn.h"

namespace cvl {

GoogleDriveSyncService::GoogleDriveSyncService(std::shared_ptr<SyncEngine> engine,
                                               std::shared_ptr<GoogleDriveProvider> provider,
                                               std::shared_ptr<GoogleAuthorizer> authorizer)
    : EngineBackedService(std::move(engine)), provider_(std::move(provider)), authorizer_(std::move(authorizer)) {}

void GoogleDriveSyncService::deleteAllSyncedData() {
  engine()->deleteAllSyncedData();
  // An engine error skips this step and passes through unchanged; a std::exception that is no
  // provider error counts as a transport error here.
  try {
    provider_->deleteAll();
  } catch (const SyncProviderError& error) {
    throw SyncError::provider(error);
  } catch (const std::exception& error) {
    throw SyncError::provider(SyncProviderError::transport(error.what()));
  }
}

void GoogleDriveSyncService::signIn(std::function<void(std::exception_ptr)> completion) {
  GoogleSignIn::signIn(authorizer_, std::move(completion));
}

void GoogleDriveSyncService::cancelSignIn() { GoogleSignIn::cancel(); }

}  // namespace cvl
