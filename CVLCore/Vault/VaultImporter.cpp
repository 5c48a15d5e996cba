#include "CVLCore/Vault/VaultImporter.h"

#include <array>

#include "CVLCore/Vault/SecretReferenceHolders.h"

namespace cvl {

namespace {

// The stored version of the row with the id, tombstones included; none when there is no row.
template <SyncableRecord T>
std::optional<std::uint64_t> storedVersion(Database& database, const UUID& id) {
  static const std::string sql =
      "SELECT version FROM " + quotedIdentifier(std::string(T::databaseTableName)) + " WHERE id = ?";
  const auto row = database.fetchOne(sql, {id.uuidString()});
  if (!row) return std::nullopt;
  std::uint64_t version = 0;
  RecordCoding::decodeDatabaseValue((*row)[0].view(), version, "version");
  return version;
}

template <SyncableRecord T>
void importRows(Database& database, const std::vector<T>& records, VaultImporter::RecordsResult& result,
                Date now) {
  for (T record : records) {
    const auto stored = storedVersion<T>(database, record.id);
    if (stored && *stored >= record.version) {
      result.skipped += 1;
      continue;
    }
    // A known host of an endpoint and algorithm that already has a live key settles as sync does.
    if constexpr (std::is_same_v<T, KnownHost>) AppDatabase::settleKnownHostEndpoint(database, record, now);
    AppDatabase::storeRecordAsIsInDatabase(database, record);
    result.writtenIDs.insert(record.id);
    (stored ? result.updated : result.inserted) += 1;
  }
}

}  // namespace

bool VaultImporter::isVaultEmptyInDatabase(Database& database) {
  static constexpr std::array<const char*, 12> tables = {
      "host",    "hostGroup",   "tag",         "identity",      "sshKey",       "knownHost",
      "snippet", "customTheme", "portForward", "hostAuthority", "cloudAccount", "cloudHostLink"};
  for (const char* table : tables) {
    const auto row = database.fetchOne(std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")", {});
    const std::int64_t* found = row ? (*row)[0].integer() : nullptr;
    if (found != nullptr && *found != 0) return false;
  }
  return true;
}

bool VaultImporter::isVaultEmpty(const AppDatabase& database) {
  return database.writer().read([](Database& db) { return isVaultEmptyInDatabase(db); });
}

VaultImporter::RecordsResult VaultImporter::importRecords(Database& database, const VaultSnapshot& snapshot,
                                                          VaultImportMode mode, Date now) {
  if (mode == VaultImportMode::emptyVaultOnly && !isVaultEmptyInDatabase(database)) {
    throw VaultImportError::vaultNotEmpty();
  }
  RecordsResult result;
  importRows(database, snapshot.tags, result, now);
  importRows(database, snapshot.groups, result, now);
  importRows(database, snapshot.keys, result, now);
  importRows(database, snapshot.identities, result, now);
  importRows(database, snapshot.hosts, result, now);
  importRows(database, snapshot.portForwards, result, now);
  importRows(database, snapshot.cloudAccounts, result, now);
  importRows(database, snapshot.cloudHostLinks, result, now);
  importRows(database, snapshot.knownHosts, result, now);
  importRows(database, snapshot.hostAuthorities, result, now);
  importRows(database, snapshot.snippets, result, now);
  importRows(database, snapshot.customThemes, result, now);
  if (snapshot.settings) {
    AppSettings settings = *snapshot.settings;
    settings.takeLockSettings(AppDatabase::fetchSettings(database));
    importRows(database, std::vector<AppSettings>{settings}, result, now);
  }
  result.overwriteReferences = referenceTexts(referenceHolders(snapshot, result.writtenIDs, true));
  // An item another local record still names is never replaced, only created when missing.
  for (const std::string& held : heldSecretReferences(database, result.writtenIDs)) {
    result.overwriteReferences.erase(held);
  }
  return result;
}

VaultImportReport VaultImporter::applySnapshot(const VaultSnapshot& snapshot, const AppDatabase& database,
                                               SecretStore& secrets, VaultImportMode mode) {
  snapshot.validate(VaultSnapshotLimits::defaults());
  RecordsResult records;
  try {
    records = database.writer().write(
        [&](Database& db) { return importRecords(db, snapshot, mode, std::chrono::system_clock::now()); });
  } catch (const VaultImportError&) {
    throw;
  } catch (const std::exception& error) {
    throw VaultImportError::storage(std::string("database: ") + error.what());
  }
  VaultImportReport report{records.inserted, records.updated, records.skipped, 0, 0};
  const std::set<std::string> referenced = referenceTexts(snapshot);
  try {
    for (const ExportedSecret& secret : snapshot.secrets) {
      if (!referenced.contains(secret.reference)) continue;
      const bool exists = secrets.read(secret.reference).has_value();
      if (exists && !records.overwriteReferences.contains(secret.reference)) {
        report.secretsSkipped += 1;
        continue;
      }
      secrets.write(secret.data.view(), secret.reference, {secret.synchronizable, secret.thisDeviceOnly});
      report.secretsWritten += 1;
    }
  } catch (const std::exception& error) {
    throw VaultImportError::storage(std::string("secret store: ") + error.what());
  }
  return report;
}

VaultImportReport VaultImporter::importVault(ByteView data, std::string_view password,
                                             const AppDatabase& database, SecretStore& secrets,
                                             VaultImportMode mode,
                                             const CorvelEnvelope::Limits& envelopeLimits,
                                             const VaultSnapshotLimits& snapshotLimits) {
  SecretBytes plaintext;
  try {
    plaintext = CorvelEnvelope::open(data, password, envelopeLimits);
  } catch (const CorvelEnvelope::Error& error) {
    throw VaultImportError::envelope(error);
  }
  // The plaintext is zeroing storage: wiped on every path from here.
  const VaultSnapshot snapshot = VaultSnapshot::decode(plaintext.view(), snapshotLimits);
  return applySnapshot(snapshot, database, secrets, mode);
}

}  // namespace cvl
