#pragma once

#include <memory>

#include "CVLSync/Providers/GoogleAuthorizer.h"
#include "CVLSync/Providers/GoogleDriveProvider.h"
#include "CVLSync/Service/SyncService.h"

namespace cvl {

// The sync service of the Google Drive choice: the engine syncs through the Drive provider, and
// the authorizer that gives the provider its tokens holds the account.
class GoogleDriveSyncService : public EngineBackedService<SyncAccountService> {
 public:
  GoogleDriveSyncService(std::shared_ptr<SyncEngine> engine, std::shared_ptr<GoogleDriveProvider> provider,
                         std::shared_ptr<GoogleAuthorizer> authorizer);

  const std::shared_ptr<GoogleDriveProvider>& provider() const { return provider_; }
  const std::shared_ptr<GoogleAuthorizer>& authorizer() const { return authorizer_; }

  // The engine's deletion first; only when it succeeded is the Drive folder emptied.
  void deleteAllSyncedData() override;

  bool isSignedIn() override { return authorizer_->isSignedIn(); }
  void signIn(std::function<void(std::exception_ptr)> completion) override;
  void cancelSignIn() override;
  // Revokes the grant; the vault key and the sync state stay.
  void signOut() override { authorizer_->revoke(); }

 private:
  std::shared_ptr<GoogleDriveProvider> provider_;
  std::shared_ptr<GoogleAuthorizer> authorizer_;
};

}  // namespace cvl
