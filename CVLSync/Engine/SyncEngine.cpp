#include "CVLSync/Engine/SyncEngine.h"

#include "CVLBase/System/Log.h"
#include "CVLCrypto/Vault/RecordCipher.h"
#include "CVLSync/Engine/SyncEnginePassState.h"
#include "CVLSync/Engine/SyncEngineSupport.h"

namespace cvl {

using namespace SyncEngineSupport;

SyncEngine::SyncEngine(AppDatabase database, std::shared_ptr<SecretStore> secrets,
                       std::shared_ptr<SyncProvider> provider, SyncConfiguration configuration, Clock clock)
    : database_(std::move(database)),
      secrets_(std::move(secrets)),
      provider_(std::move(provider)),
      configuration_(std::move(configuration)),
      keyStore_(*secrets_, configuration_.vaultKeyReference),
      clock_(std::move(clock)),
      passState_(std::make_shared<PassState>()) {}

UUID SyncEngine::deviceID() {
  std::lock_guard lock(mutex_);
  if (auto stored = database_.syncStateValue(deviceIDKey))
    if (auto id = UUID::fromString(*stored)) return *id;
  UUID id;
  database_.setSyncStateValue(id.uuidString(), deviceIDKey);
  return id;
}

void SyncEngine::resetLocalState() { database_.resetSyncState({std::string(deviceIDKey)}); }

SyncStatus SyncEngine::status() {
  std::lock_guard lock(mutex_);
  return wrappingProviderErrors([&] {
    auto envelope = readIndexEnvelope();
    if (!envelope) return SyncStatus::noRemoteVault;
    auto bundle = keyStore_.load();
    if (!bundle || bundle->vaultID != envelope->vaultID || !bundle->key(envelope->generation))
      return SyncStatus::needsRecoveryCode;
    auto joined = database_.syncStateValue(vaultIDKey);
    if (!joined || *joined != envelope->vaultID) return SyncStatus::keyAvailable;
    auto loaded = loadIndex(*bundle);
    auto me = deviceID();
    for (const auto& device : loaded.body.devices)
      if (device.id == me && device.isRevoked()) return SyncStatus::revoked;
    return SyncStatus::connected;
  });
}

RecoveryCode SyncEngine::createVault() {
  std::lock_guard lock(mutex_);
  return wrappingProviderErrors([&] {
    if (provider_->read("index")) throw SyncError::vaultAlreadyExists();
    auto code = RecoveryCode::generate();
    auto vaultID = UUID().uuidString();
    auto vaultKey = RecordCipher::makeMasterKey();
    VaultKeyBundle bundle{
        vaultID, code.recoveryPrivateKey().publicKey(), {{1, vaultKey}}, code.keyringMACKey()};
    auto me = deviceID();
    auto now = clock_();
    SyncDevice device{me, configuration_.deviceName, configuration_.platform, now, now, std::nullopt};
    IndexBody body{vaultID, 1, 1, me, now, {}, {device}, {}};
    VaultCrypto crypto(1, vaultKey);

    // The key is saved before the index exists, so no vault is ever left whose key is nowhere;
    // a lost race puts back the bundle that was there.
    auto previous = keyStore_.load();
    keyStore_.save(bundle);
    std::string digest;
    try {
      digest = storeIndex(body, crypto, WriteCondition::createOnly()).second;
    } catch (const SyncProviderError& error) {
      if (error.errorCase() != SyncProviderError::Case::preconditionFailed) throw;
      previous ? keyStore_.save(*previous) : keyStore_.remove();
      throw SyncError::vaultAlreadyExists();
    }

    // The index stands: whatever fails now, the user must get the code. The local record of
    // the vault and the keyring are finished apart, and a later pass rewrites a missing keyring.
    auto finish = [](const char* what, const std::function<void()>& step) {
      try {
        step();
      } catch (const std::exception& error) {
        Log("sync").error(std::string("vault created, ") + what + " failed: " + error.what());
      }
    };
    finish("recording it", [&] {
      resetLocalState();
      database_.setSyncStateValue(vaultID, vaultIDKey);
      saveIndexState(body, digest);
      keepFolderMarked();
    });
    finish("writing the keyring", [&] { makeKeyring(bundle); });
    return code;
  });
}

void SyncEngine::connectWithStoredKey() {
  std::lock_guard lock(mutex_);
  wrappingProviderErrors([&] {
    auto envelope = readIndexEnvelope();
    if (!envelope) throw SyncError::noRemoteVault();
    auto bundle = keyStore_.load();
    if (!bundle || bundle->vaultID != envelope->vaultID || !bundle->key(envelope->generation))
      throw SyncError::needsRecoveryCode();
    joinVault(*bundle);
  });
}

void SyncEngine::connectWithRecoveryCode(const RecoveryCode& code) {
  std::lock_guard lock(mutex_);
  wrappingProviderErrors([&] {
    auto envelope = readIndexEnvelope();
    if (!envelope) throw SyncError::noRemoteVault();
    auto stored = provider_->read("keyring");
    if (!stored) throw SyncError::missingRemoteFile("keyring");
    Keyring keyring;
    try {
      keyring = Keyring::decode(stored->data);
    } catch (const VaultFormatError&) {
      throw SyncError::tampered("keyring");
    }
    if (keyring.vaultID != envelope->vaultID) throw SyncError::tampered("keyring");
    auto recoveryPublicKey = code.recoveryPrivateKey().publicKey();
    if (recoveryPublicKey != keyring.recoveryPublicKey) throw SyncError::wrongRecoveryCode();
    auto macKey = code.keyringMACKey();
    bool skipMAC = code.version() == RecoveryCode::Version::v1 && !keyring.mac;
    if (!skipMAC && !keyring.verifyMAC(macKey.view())) throw SyncError::tampered("keyring");
    const KeyWrap::Wrapped* wrapped = nullptr;
    for (const auto& key : keyring.keys)
      if (key.generation == envelope->generation && !wrapped) wrapped = &key;
    if (!wrapped) throw SyncError::tampered("keyring");
    auto vaultKey = KeyWrap::unwrap(*wrapped, envelope->vaultID, code);
    try {
      VaultCrypto(envelope->generation, vaultKey).openIndex(*envelope);
    } catch (const std::exception&) {
      throw SyncError::tampered("index");
    }
    VaultKeyBundle bundle{envelope->vaultID, recoveryPublicKey, {{envelope->generation, vaultKey}}, macKey};
    keyStore_.save(bundle);
    joinVault(bundle);
  });
}

void SyncEngine::joinVault(const VaultKeyBundle& bundle) {
  std::lock_guard lock(mutex_);
  auto joined = database_.syncStateValue(vaultIDKey);
  if (!joined || *joined != bundle.vaultID) {
    resetLocalState();
    database_.setSyncStateValue(bundle.vaultID, vaultIDKey);
  }
  loadIndex(bundle);
}

std::vector<SyncDevice> SyncEngine::devices() {
  std::lock_guard lock(mutex_);
  return wrappingProviderErrors([&] { return loadIndex(loadKeyBundle()).body.devices; });
}

void SyncEngine::deleteAllSyncedData() {
  std::lock_guard lock(mutex_);
  wrappingProviderErrors([&] {
    requireFolderMark();
    for (const auto& blob : provider_->list()) provider_->remove(blob.name);
    if (auto* outside = outsideCopies())
      for (const auto& copy : outside->listConflictCopies()) outside->removeConflictCopy(copy.name);
    keyStore_.remove();
    resetLocalState();
  });
}

VaultKeyBundle SyncEngine::loadKeyBundle() {
  std::lock_guard lock(mutex_);
  auto vaultID = database_.syncStateValue(vaultIDKey);
  if (!vaultID) throw SyncError::notConnected();
  auto bundle = keyStore_.load();
  if (!bundle || bundle->vaultID != *vaultID) throw SyncError::needsRecoveryCode();
  return std::move(*bundle);
}

void SyncEngine::makeKeyring(const VaultKeyBundle& bundle) {
  std::lock_guard lock(mutex_);
  Keyring keyring;
  keyring.vaultID = bundle.vaultID;
  keyring.recoveryPublicKey = bundle.recoveryPublicKey;
  for (const auto& entry : bundle.keys)
    keyring.keys.push_back(
        KeyWrap::wrap(entry.key, entry.generation, bundle.vaultID, bundle.recoveryPublicKey));
  if (bundle.keyringMACKey && bundle.keyringMACKey->size() == 32)
    keyring.mac = keyring.computeMAC(bundle.keyringMACKey->view());
  provider_->write("keyring", keyring.encode(), WriteCondition::overwrite());
}

}  // namespace cvl
