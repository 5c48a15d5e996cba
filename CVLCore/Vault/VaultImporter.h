#pragma once

#include <cstdint>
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
class VaultImporter {
 public:
  VaultImporter() = delete;

  // Throws VaultImportError only.
  static VaultImportReport importVault(ByteView data, std::string_view password, const AppDatabase& database,
                                       SecretStore& secrets, VaultImportMode mode,
                                       const CorvelEnvelope::Limits& envelopeLimits,
                                       const VaultSnapshotLimits& snapshotLimits);
  static VaultImportReport applySnapshot(const VaultSnapshot& snapshot, const AppDatabase& database,
                                         SecretStore& secrets, VaultImportMode mode);
  static bool isVaultEmpty(const AppDatabase& database);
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
