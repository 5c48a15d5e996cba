#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLCore/Sync/SyncRecordHeader.h"
#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Providers/ConflictCopies.h"
#include "CVLSync/Providers/SyncProvider.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLSync/Vault/VaultCrypto.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLSync/Vault/VaultLayout.h"

namespace cvl {

struct SyncConfiguration {
  std::string deviceName;
  std::string platform;
  std::int64_t maxAttempts = 8;
  double tombstoneRetention = 7'776'000;
  double orphanGracePeriod = 86'400;
  std::string vaultKeyReference = std::string(VaultKeyStore::defaultReference);
};

enum class SyncStatus { noRemoteVault, keyAvailable, needsRecoveryCode, connected, revoked };

// This device's part in one end-to-end encrypted vault. Public operations run one at a
// time; consistency between devices rests on the conditional index write alone.
class SyncEngine {
 public:
  using Clock = std::function<Date()>;

  struct LoadedIndex {
    IndexBody body;
    std::string etag;
    std::string digest;
    VaultCrypto crypto;
    // The highest counter this device knows of: above the body's where another machine's index
    // replaced the one this device wrote.
    std::uint64_t knownCounter = 0;
  };

  // The blobs a pass found: every name, the descriptions when the store gave them all, and the
  // conflict copies outside tools left.
  struct Listing {
    std::vector<std::string> names;
    std::optional<std::vector<RemoteBlobInfo>> blobs;
    std::vector<ConflictCopies::Copy> conflictCopies;
  };

  // One record blob written by an upload.
  struct Upload {
    std::string name;
    std::string etag;
    std::vector<RecordPayload::Secret> secrets;
  };

  // A pulled blob, opened and checked against its entry.
  struct OpenedRecord {
    SyncRecordHeader header;
    SyncRecordKind kind = SyncRecordKind::tag;
    Bytes body;
    std::vector<RecordPayload::Secret> secrets;
  };

  SyncEngine(AppDatabase database, std::shared_ptr<SecretStore> secrets,
             std::shared_ptr<SyncProvider> provider, SyncConfiguration configuration, Clock clock);

  const SyncConfiguration& configuration() const { return configuration_; }
  const VaultKeyStore& keyStore() const { return keyStore_; }

  // --- State, status and the vault ---
  UUID deviceID();
  SyncStatus status();
  // The recovery code, shown once; the engine keeps neither it nor its entropy.
  RecoveryCode createVault();
  void connectWithStoredKey();
  void connectWithRecoveryCode(const RecoveryCode& code);
  void joinVault(const VaultKeyBundle& bundle);
  std::vector<SyncDevice> devices();
  void deleteAllSyncedData();
  VaultKeyBundle loadKeyBundle();
  void makeKeyring(const VaultKeyBundle& bundle);

  // --- The index ---
  std::optional<IndexEnvelope> readIndexEnvelope();
  LoadedIndex loadIndex(const VaultKeyBundle& bundle);
  // The new etag and the digest of the sealed box.
  std::pair<std::string, std::string> storeIndex(const IndexBody& body, const VaultCrypto& crypto,
                                                 const WriteCondition& condition);
  // A write whose answer was lost, or that finds its own bytes already there, counts as done.
  // Unflushed, a store that batches durability may hold the blob back until flushBlobs.
  std::string writeBlob(const std::string& name, ByteView data, const WriteCondition& condition,
                        bool unflushed = false);
  // Makes blobs written unflushed durable; nothing may name them before it returns.
  void flushBlobs(const std::vector<std::string>& names);
  void saveIndexState(const IndexBody& body, const std::string& digest);
  bool remoteIndexChanged(const std::string& etag);
  // Takes into the index what the listed conflict copies of the index hold that it lacks, the
  // record versions deciding, and removes the copies it took in; a keyring copy goes once the
  // keyring holds its keys. True when it wrote the index: the pass then starts over.
  bool mergeConflictCopies(const LoadedIndex& loaded, const VaultKeyBundle& bundle, const UUID& deviceID,
                           const Listing& listing, SyncReport& report);
  // Which of two entries of one record the index keeps: the higher version, then the later
  // change, then a fixed order, so every device picks the same.
  static bool entryWins(const IndexEntry& candidate, const IndexEntry& held);

  // --- The sync run ---
  SyncReport sync();
  bool runPass(SyncReport& report);
  // Names only from a store that lists them for less.
  Listing listBlobs();
  // The local records come from one listing of the pass, taken again only by a step that
  // changed them; records whose shadow holds their version carry no body.
  bool pushChanges(const LoadedIndex& loaded, const UUID& deviceID, const Listing& listing,
                   const std::vector<SyncLocalRecord>& locals, SyncReport& report);
  bool reconcile(const LoadedIndex& loaded, const UUID& deviceID, std::vector<SyncLocalRecord>& locals,
                 SyncReport& report);
  static bool entryPrecedes(const IndexEntry& a, const IndexEntry& b);

  // --- Record secrets and transfer ---
  std::vector<RecordPayload::Secret> collectSecrets(const std::vector<SyncSecretRef>& references);
  std::string secretDigest(const std::vector<RecordPayload::Secret>& secrets);
  void refreshSecretDigests(std::vector<SyncLocalRecord>& locals);
  // As AppDatabase::localSyncRecords(pendingOnly), decoding only the rows that changed since
  // the last listing.
  std::vector<SyncLocalRecord> listLocalRecords();
  // The blob is written unflushed: flushBlobs before an index names it.
  Upload uploadRecord(const SyncLocalRecord& record, const VaultCrypto& crypto, std::string name);
  // Removes the blobs an earlier pass of this device wrote for an index it never wrote: only
  // while the store still holds the index that pass built on, so no index names them.
  void collectAbandonedUploads(const LoadedIndex& loaded, const Listing& listing);
  OpenedRecord openRecordBlob(ByteView sealed, const IndexEntry& entry, const VaultCrypto& crypto);
  // An entry's blob as the store holds it: absent, or there and opened unless it is damaged.
  struct ReadRecord {
    bool present = false;
    std::string etag;
    std::optional<OpenedRecord> opened;
    bool damaged() const { return present && !opened; }
  };
  ReadRecord readRecord(const IndexEntry& entry, const VaultCrypto& crypto);
  // Writes again, above the index's version, this device's records whose blob in the store no
  // longer opens to them.
  void rewriteDamagedOwnRecords(const LoadedIndex& loaded, const UUID& deviceID, const Listing& listing,
                                std::vector<SyncLocalRecord>& locals, SyncReport& report);
  // Whether the store passed over the entry of this name as no blob (a link, a FIFO, a file over
  // the blob limit); an index entry's name is noted as a record's.
  bool passedOver(const std::string& name);
  // Why the store passed over the entry of this name, or none.
  std::optional<SkippedEntries::Entry::Reason> passedOverReason(const std::string& name);
  // The name of the record as this device holds it, or empty; its body is read where the
  // listing left it out.
  std::string heldRecordName(const SyncLocalRecord* local);
  // The "index" blob; a store that passed over its "index" as no blob fails.
  std::optional<RemoteBlob> readIndexBlob();

  // --- Index assembly ---
  IndexBody assembleIndexBody(const LoadedIndex& loaded, const std::vector<IndexEntry>& entries,
                              const UUID& deviceID, Date commitTime) const;
  static std::vector<SyncDevice> updateDeviceList(std::vector<SyncDevice> devices, const UUID& deviceID,
                                                  const SyncConfiguration& configuration, Date commitTime);

  // --- Rotation and revocation ---
  SyncReport revokeDevice(const UUID& id);
  std::uint64_t rotateVaultKey();
  // One attempt; none for a conflict.
  std::optional<std::uint64_t> rotateVaultKeyRevoking(const std::optional<UUID>& revoking);

 private:
  // The store's conflict copies, where outside tools keep it in step.
  ConflictCopies* outsideCopies() const;
  // Of a store in a folder that can be missing: the folder this device synced through must show
  // its mark before it is read, and the folder of a vault this device syncs with is marked.
  void requireFolderMark();
  void keepFolderMarked();
  IndexBody assembleIndexBody(const IndexBody& base, std::uint64_t knownCounter,
                              const std::vector<IndexEntry>& entries, const UUID& deviceID,
                              Date commitTime) const;
  bool mergeKeyringCopy(const ConflictCopies::Copy& copy, const VaultKeyBundle& bundle);
  std::int64_t passBound() const { return configuration_.maxAttempts < 2 ? 1 : configuration_.maxAttempts; }
  void resetLocalState();
  std::uint64_t rotationLoop(const std::optional<UUID>& revoking);
  // A reconciliation change and the stored state of its record that it was decided on.
  struct GuardedChange {
    enum class Guard { none, absent, version };
    SyncChange change;
    Guard guard = Guard::none;
    std::uint64_t version = 0;
  };
  // Applies, in one write, the changes whose record still is as they were decided on;
  // the others are left for the next pass.
  void applyGuardedChanges(const std::vector<GuardedChange>& changes, Date now);

  // What one pass leaves to the next, to skip work whose outcome it knows.
  struct PassState;
  void forgetListedRows(const std::vector<GuardedChange>& changes);

  AppDatabase database_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<SyncProvider> provider_;
  SyncConfiguration configuration_;
  VaultKeyStore keyStore_;
  Clock clock_;
  std::recursive_mutex mutex_;
  std::shared_ptr<PassState> passState_;
};

}  // namespace cvl
