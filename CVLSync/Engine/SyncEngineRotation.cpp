/*
 * Replaces the vault key by sealing the blobs that the index names again under a new key and then
 * swapping the index. The order matters: both keys are saved, the new blobs are written and
 * flushed, the index is replaced on condition that its etag still matches, and the old key and
 * blobs go last. If another writer was faster, the attempt undoes its work and the loop starts
 * again from a fresh load. Revoking a device is the same rotation with a revocation date set in
 * the new index.
 */
#include <algorithm>
#include <map>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLCrypto/Vault/RecordCipher.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEngineSupport.h"

namespace cvl {

using namespace SyncEngineSupport;

SyncReport SyncEngine::revokeDevice(const UUID& id) {
  std::lock_guard lock(mutex_);
  if (id == deviceID()) throw SyncError::cannotRevokeThisDevice();
  // The rotation follows a complete sync, and the report then carries the counter of the index the
  // rotation wrote instead of the sync's.
  auto report = sync();
  report.indexCounter = rotationLoop(id);
  return report;
}

std::uint64_t SyncEngine::rotateVaultKey() {
  std::lock_guard lock(mutex_);
  return wrappingProviderErrors([&] { return rotationLoop(std::nullopt); });
}

std::uint64_t SyncEngine::rotationLoop(const std::optional<UUID>& revoking) {
  auto bound = passBound();
  // An empty result means that the index changed during the attempt; the next one loads keys and
  // index afresh.
  for (std::int64_t attempt = 1; attempt <= bound; ++attempt)
    if (auto counter = rotateVaultKeyRevoking(revoking)) return *counter;
  throw SyncError::tooManyConflicts();
}

std::optional<std::uint64_t> SyncEngine::rotateVaultKeyRevoking(const std::optional<UUID>& revoking) {
  std::lock_guard lock(mutex_);
  auto bundle = loadKeyBundle();
  auto me = deviceID();
  auto loaded = loadIndex(bundle);
  const auto& devices = loaded.body.devices;
  for (const auto& device : devices)
    if (device.id == me && device.isRevoked()) throw SyncError::deviceRevoked();
  if (revoking &&
      std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == *revoking; }))
    throw SyncError::unknownDevice();

  auto current = loaded.crypto.generation;
  // Neither number may wrap: the index would then look older than the one it replaces.
  if (current == UINT32_MAX || loaded.body.counter == UINT64_MAX) throw SyncError::tampered("index");
  auto next = current + 1;
  auto newKey = RecordCipher::makeMasterKey();
  VaultCrypto crypto(next, newKey);

  auto interim = bundle;
  // Generations other than the current one are dropped here. With current at 4, the interim bundle
  // holds 4 and 5, so whichever index stands after an interruption, its key is at hand.
  std::erase_if(interim.keys, [&](const auto& entry) { return entry.generation != current; });
  auto currentKeys = interim.keys;
  interim.keys.push_back({next, newKey});
  keyStore_.save(interim);
  makeKeyring(interim);

  std::vector<std::string> written;
  // From the old blob name to the new one; it later drives both the shadow updates and the removal
  // of the old blobs.
  std::map<std::string, std::string> renamed;
  auto cleanUp = [&] {
    for (const auto& name : written) {
      try {
        provider_->remove(name);
      } catch (const std::exception&) {
      }
    }
  };
  // The blob sealed again under the new key and a new name; none when it is gone.
  auto reseal = [&](const std::string& name, std::string_view kind, const UUID& id, std::uint64_t version,
                    auto&& check) -> std::optional<std::string> {
    auto blob = provider_->read(name);
    if (!blob) return std::nullopt;
    // Runs on the old bytes before anything is written, so a blob that fails its check never gets
    // a copy under the new key.
    check(blob->data);
    auto text = recordAssociatedText(kind, id);
    auto plaintext = loaded.crypto.records.openRecord(blob->data, text, version);
    auto newName = randomBlobName();
    // Associated text and version stay as they were; only key and name change, so the entry's
    // other fields still open the new blob.
    writeBlob(newName, crypto.records.sealRecord(plaintext.view(), text, version),
              WriteCondition::createOnly(), true);
    written.push_back(newName);
    renamed[name] = newName;
    return newName;
  };
  auto missing = [&](const std::string& name) -> std::optional<std::uint64_t> {
    cleanUp();
    // A blob may be gone because another device replaced the index, which calls for a new attempt;
    // under an unchanged index it is an error.
    if (remoteIndexChanged(loaded.etag)) return std::nullopt;
    throw SyncError::missingRemoteFile(name);
  };

  std::vector<IndexEntry> entries;
  for (const auto& entry : loaded.body.entries) {
    auto check = [&](ByteView data) { openRecordBlob(data, entry, loaded.crypto); };
    auto newName = reseal(entry.name, rawValue(entry.kind), entry.id, entry.version, check);
    if (!newName) return missing(entry.name);
    auto copy = entry;
    copy.name = *newName;
    entries.push_back(std::move(copy));
  }
  std::vector<ForeignIndexEntry> foreign;
  for (const auto& entry : loaded.body.foreignEntries) {
    std::optional<std::string> newName;
    try {
      // Foreign entries get no header check; opening under the old key is the only test. Provider
      // errors pass through as they are, and other failures count as tampering.
      newName = reseal(entry.name, entry.kind, entry.id, entry.version, [](ByteView) {});
    } catch (const SyncProviderError&) {
      throw;
    } catch (const std::exception&) {
      cleanUp();
      throw SyncError::tampered(entry.name);
    }
    if (!newName) return missing(entry.name);
    auto copy = entry;
    copy.name = *newName;
    foreign.push_back(std::move(copy));
  }

  auto now = clock_();
  auto newDevices = devices;
  // A device that was revoked earlier keeps its first date.
  for (auto& device : newDevices)
    if (revoking && device.id == *revoking && !device.revokedAt) device.revokedAt = now;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  IndexBody body{loaded.body.vaultID, next, loaded.body.counter + 1, me, now, entries, newDevices, foreign};

  // The new index must not name a blob that is not yet durable.
  flushBlobs(written);
  std::string digest;
  try {
    digest = storeIndex(body, crypto, WriteCondition::matching(loaded.etag)).second;
  } catch (const SyncProviderError& error) {
    // Only a failed precondition is undone. After other errors both keys stay saved and the new
    // blobs stay in place.
    if (error.errorCase() != SyncProviderError::Case::preconditionFailed) throw;
    cleanUp();
    auto restored = interim;
    restored.keys = currentKeys;
    keyStore_.save(restored);
    return std::nullopt;
  }

  saveIndexState(body, digest);
  std::vector<SyncChange> changes;
  // Shadows follow their blobs to the new names. Otherwise the next reconcile would see different
  // names and pull these records again.
  for (auto shadow : database_.syncShadows()) {
    auto found = renamed.find(shadow.remoteName);
    if (found == renamed.end()) continue;
    shadow.remoteName = found->second;
    changes.push_back(SyncChange::setShadow(std::move(shadow)));
  }
  database_.applySyncChanges(changes, now);
  // The old key goes only now, when the stored index and the shadows have moved to the new
  // generation.
  auto final = interim;
  final.keys = {{next, newKey}};
  keyStore_.save(final);
  makeKeyring(final);
  for (const auto& [old, ignored] : renamed) {
    try {
      provider_->remove(old);
    } catch (const std::exception&) {
    }
  }
  return body.counter;
}

}  // namespace cvl
