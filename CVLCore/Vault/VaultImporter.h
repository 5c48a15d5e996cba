#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLCore/Vault/VaultImportError.h"
#include "CVLCore/Vault/VaultSnapshot.h"
#include "CVLCrypto/Vault/CorvelEnvelope.h"

namespace cvl {

enum class VaultImportMode { emptyVaultOnly, merge };

struct VaultImportReport {
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
  std::int64_t skipped = 0;
  std::int64_t secretsWritten = 0;
  std::int64_t secretsSkipped = 0;
  bool operator==(const VaultImportReport&) const = default;
};

// Restores a sealed vault backup: records by version in one write transaction, then secrets.
// The secrets to write are parked in one secret-store item before the records commit, and the
// records commit with a marker naming that item, so a restore cut short during its secret
// writes is finished at the next start (finishInterruptedRestore).
class VaultImporter {
 public:
  VaultImporter() = delete;

  // The item that holds a restore's secrets until every one of them is written.
  static constexpr std::string_view pendingSecretsReference = "cvl-vault-restore-pending";

  // Throws VaultImportError only.
  static VaultImportReport importVault(ByteView data, std::string_view password, const AppDatabase& database,
                                       SecretStore& secrets, VaultImportMode mode,
                                       const CorvelEnvelope::Limits& envelopeLimits,
                                       const VaultSnapshotLimits& snapshotLimits);
  static VaultImportReport applySnapshot(const VaultSnapshot& snapshot, const AppDatabase& database,
                                         SecretStore& secrets, VaultImportMode mode);
  static bool isVaultEmpty(const AppDatabase& database);
  // Writes the secrets of a restore whose records committed but whose secrets step did not end,
  // then clears its marker; removes a parked item that no committed restore names. Returns the
  // secrets step's counts of the restore finished, or none when none was pending. Throws
  // VaultImportError (storage). Blocking: secret store and database.
  static std::optional<VaultImportReport> finishInterruptedRestore(const AppDatabase& database,
                                                                   SecretStore& secrets);
  // Counts every row of the twelve record tables, tombstones included; the settings do not count.
  static bool isVaultEmptyInDatabase(Database& database);

  // What the database step leaves for the secrets step.
  struct RecordsResult {
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
    std::int64_t skipped = 0;
    std::set<UUID> writtenIDs;
    // References of the records written whose items the file's secrets may replace.
    std::set<std::string> overwriteReferences;
  };
  static RecordsResult importRecords(Database& database, const VaultSnapshot& snapshot, VaultImportMode mode,
                                     Date now);
};

}  // namespace cvl
