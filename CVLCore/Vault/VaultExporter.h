#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLCore/Vault/VaultSnapshot.h"
#include "CVLCrypto/Vault/Argon2id.h"

namespace cvl {

struct VaultExportOptions {
  bool includeThisDeviceOnlySecrets = false;
  bool includeTombstones = false;
  bool operator==(const VaultExportOptions&) const = default;
};

struct VaultExportReport {
  std::int64_t recordCount = 0;
  std::int64_t secretCount = 0;
  std::int64_t excludedThisDeviceOnlySecrets = 0;
  std::int64_t missingSecrets = 0;
  bool operator==(const VaultExportReport&) const = default;
};

struct VaultExport {
  Bytes data;
  VaultExportReport report;
};

// Gathers the vault into a snapshot and seals its JSON with the backup password.
class VaultExporter {
 public:
  VaultExporter() = delete;

  static constexpr std::string_view fileExtension = "corvel";

  // Tests the password first (CorvelEnvelope::Error::weakPassword); database, secret-store and
  // envelope failures pass through. Writes nothing anywhere.
  static VaultExport exportVault(const AppDatabase& database, SecretStore& secrets, std::string_view password,
                                 const VaultExportOptions& options, const Argon2id::Parameters& parameters,
                                 Date exportDate);
  static std::pair<VaultSnapshot, VaultExportReport> makeSnapshot(const AppDatabase& database,
                                                                  SecretStore& secrets,
                                                                  const VaultExportOptions& options,
                                                                  Date exportDate);
  // The record half of makeSnapshot, inside a read access.
  static VaultSnapshot readRecords(Database& database, bool includeTombstones, Date exportDate);
};

}  // namespace cvl
