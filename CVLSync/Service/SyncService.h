#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLSync/Vault/VaultLayout.h"

namespace cvl {

// The whole sync stack of one provider as the sync controller sees it. Every operation
// blocks its caller and may throw; the controller runs them one at a time, off the UI thread.
class SyncService {
 public:
  virtual ~SyncService() = default;

  virtual SyncStatus status() = 0;
  virtual RecoveryCode createVault() = 0;
  virtual void connectWithStoredKey() = 0;
  virtual void connectWithRecoveryCode(const RecoveryCode& code) = 0;
  virtual SyncReport sync() = 0;
  virtual std::vector<SyncDevice> devices() = 0;
  virtual SyncReport revokeDevice(const UUID& id) = 0;
  virtual std::uint64_t rotateVaultKey() = 0;
  virtual void deleteAllSyncedData() = 0;
  virtual UUID thisDeviceID() = 0;
};

// A service whose provider needs an account the user signs in to.
class SyncAccountService : public SyncService {
 public:
  // Whether a sign-in is stored; called on the UI thread, never throws.
  virtual bool isSignedIn() = 0;
  // The interactive sign-in, started on the UI thread; the completion comes back there with no
  // error, SignInCancelled or the failure.
  virtual void signIn(std::function<void(std::exception_ptr)> completion) = 0;
  // Forgets the stored sign-in; blocks on the network, never throws.
  virtual void signOut() = 0;
  // Ends the interactive sign-in that runs, so that a late answer to it stores nothing; on the
  // UI thread. The caller counts the sign-in as cancelled.
  virtual void cancelSignIn() {}
};

// Forwards every service operation unchanged to one engine.
template <class Base>
class EngineBackedService : public Base {
 public:
  explicit EngineBackedService(std::shared_ptr<SyncEngine> engine) : engine_(std::move(engine)) {}

  const std::shared_ptr<SyncEngine>& engine() const { return engine_; }

  SyncStatus status() override { return engine_->status(); }
  RecoveryCode createVault() override { return engine_->createVault(); }
  void connectWithStoredKey() override { engine_->connectWithStoredKey(); }
  void connectWithRecoveryCode(const RecoveryCode& code) override { engine_->connectWithRecoveryCode(code); }
  SyncReport sync() override { return engine_->sync(); }
  std::vector<SyncDevice> devices() override { return engine_->devices(); }
  SyncReport revokeDevice(const UUID& id) override { return engine_->revokeDevice(id); }
  std::uint64_t rotateVaultKey() override { return engine_->rotateVaultKey(); }
  void deleteAllSyncedData() override { engine_->deleteAllSyncedData(); }
  UUID thisDeviceID() override { return engine_->deviceID(); }

 private:
  std::shared_ptr<SyncEngine> engine_;
};

// The engine's own answer to the service interface.
using EngineSyncService = EngineBackedService<SyncService>;

}  // namespace cvl
