#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLCore/Sync/SyncRecordKind.h"
#include "CVLSync/Providers/SkippedEntries.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl {

// The sync engine's own failures. Provider errors travel inside `provider` unchanged.
class SyncError : public Error {
 public:
  enum class Case {
    tampered,
    missingRemoteFile,
    provider,
    noRemoteVault,
    vaultAlreadyExists,
    notConnected,
    vaultMismatch,
    needsRecoveryCode,
    wrongRecoveryCode,
    rollbackDetected,
    deviceRevoked,
    unknownDevice,
    cannotRevokeThisDevice,
    tooManyConflicts,
  };

  static SyncError tampered(std::string blobName);
  static SyncError missingRemoteFile(std::string blobName);
  static SyncError provider(SyncProviderError error);
  static SyncError noRemoteVault() { return SyncError(Case::noRemoteVault, "noRemoteVault"); }
  static SyncError vaultAlreadyExists() { return SyncError(Case::vaultAlreadyExists, "vaultAlreadyExists"); }
  static SyncError notConnected() { return SyncError(Case::notConnected, "notConnected"); }
  static SyncError vaultMismatch() { return SyncError(Case::vaultMismatch, "vaultMismatch"); }
  static SyncError needsRecoveryCode() { return SyncError(Case::needsRecoveryCode, "needsRecoveryCode"); }
  static SyncError wrongRecoveryCode() { return SyncError(Case::wrongRecoveryCode, "wrongRecoveryCode"); }
  static SyncError rollbackDetected() { return SyncError(Case::rollbackDetected, "rollbackDetected"); }
  static SyncError deviceRevoked() { return SyncError(Case::deviceRevoked, "deviceRevoked"); }
  static SyncError unknownDevice() { return SyncError(Case::unknownDevice, "unknownDevice"); }
  static SyncError cannotRevokeThisDevice() {
    return SyncError(Case::cannotRevokeThisDevice, "cannotRevokeThisDevice");
  }
  static SyncError tooManyConflicts() { return SyncError(Case::tooManyConflicts, "tooManyConflicts"); }

  Case errorCase() const { return case_; }
  // The blob name of tampered and missingRemoteFile; empty otherwise.
  const std::string& blobName() const { return blobName_; }
  // The provider's error of `provider`.
  const std::optional<SyncProviderError>& providerError() const { return providerError_; }

  bool operator==(const SyncError& other) const {
    return case_ == other.case_ && blobName_ == other.blobName_ && providerError_ == other.providerError_;
  }

 private:
  SyncError(Case errorCase, std::string description) : Error(std::move(description)), case_(errorCase) {}
  Case case_;
  std::string blobName_;
  std::optional<SyncProviderError> providerError_;
};

// What one sync run moved.
struct SyncReport {
  std::int64_t pulled = 0;
  std::int64_t pushed = 0;
  std::int64_t conflictsWonLocally = 0;
  std::int64_t conflictsWonRemotely = 0;
  std::int64_t purged = 0;
  std::int64_t attempts = 1;
  std::uint64_t indexCounter = 0;
  // Conflict copies of outside tools merged and removed.
  std::int64_t conflictCopiesMerged = 0;

  // One record by kind and, where this device can tell, its name.
  struct Record {
    Record() = default;
    Record(SyncRecordKind kind, std::string name,
           std::optional<SkippedEntries::Entry::Reason> passedOver = std::nullopt)
        : kind(kind), name(std::move(name)), passedOver(passedOver) {}
    SyncRecordKind kind = SyncRecordKind::tag;
    std::string name;
    // Of a damaged record whose blob the store passed over as no blob: why. None when its blob
    // does not open.
    std::optional<SkippedEntries::Entry::Reason> passedOver;
    bool operator==(const Record&) const = default;
  };
  // Records a merged conflict copy and the index held two edits of: the one that wins the
  // record was kept, the other replaced.
  std::vector<Record> editsReplaced;
  // Records whose blob does not open to them: what this device held of them stays.
  std::vector<Record> damaged;
  // This device's own records whose blob was damaged in the store, written again.
  std::int64_t rewritten = 0;
  // Entries of the store that are no blobs and were passed over.
  std::vector<SkippedEntries::Entry> skipped;

  bool operator==(const SyncReport&) const = default;
};

}  // namespace cvl
