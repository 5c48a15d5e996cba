#include "CVLCore/Vault/VaultExporter.h"

#include <set>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCrypto/Vault/CorvelEnvelope.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"

namespace cvl {

VaultSnapshot VaultExporter::readRecords(Database& database, bool includeTombstones, Date exportDate) {
  VaultSnapshot snapshot;
  snapshot.schemaVersion = VaultSnapshot::currentSchemaVersion;
  snapshot.exportedAt = exportDate;
  const auto all = [&]<class T>(std::vector<T>& list) {
    list = AppDatabase::liveRecords<T>(includeTombstones).fetchAll(database);
  };
  all(snapshot.hosts);
  all(snapshot.groups);
  all(snapshot.tags);
  all(snapshot.identities);
  all(snapshot.keys);
  all(snapshot.knownHosts);
  all(snapshot.snippets);
  all(snapshot.customThemes);
  // A deleted settings row never goes out.
  snapshot.settings = AppDatabase::fetchRecordInDatabase<AppSettings>(database, AppSettings::fixedID());
  all(snapshot.portForwards);
  all(snapshot.cloudAccounts);
  all(snapshot.cloudHostLinks);
  all(snapshot.hostAuthorities);
  return snapshot;
}

std::pair<VaultSnapshot, VaultExportReport> VaultExporter::makeSnapshot(const AppDatabase& database,
                                                                        SecretStore& secrets,
                                                                        const VaultExportOptions& options,
                                                                        Date exportDate) {
  VaultSnapshot snapshot = database.writer().read(
      [&](Database& db) { return readRecords(db, options.includeTombstones, exportDate); });
  VaultExportReport report;
  report.recordCount = static_cast<std::int64_t>(snapshot.recordCount());
  auto* optionsReader = dynamic_cast<SecretOptionsReading*>(&secrets);
  std::set<std::string> handled;
  for (const SyncSecretRef& entry : snapshot.secretReferences()) {
    if (!SecretReference::isValidSecretReference(entry.reference)) continue;
    if (!handled.insert(entry.reference).second) continue;
    std::optional<SecretBytes> item = secrets.read(entry.reference);
    if (!item) {
      if (entry.reference != AISecretReference::reference) report.missingSecrets += 1;
      continue;
    }
    std::optional<SecretOptions> stored;
    if (optionsReader != nullptr) stored = optionsReader->options(entry.reference);
    const bool synchronizable = stored && stored->synchronizable;
    const bool deviceOnly = entry.recordSaysDeviceOnly || (stored && stored->thisDeviceOnly);
    if (deviceOnly && !options.includeThisDeviceOnlySecrets) {
      report.excludedThisDeviceOnlySecrets += 1;
      continue;
    }
    snapshot.secrets.push_back({entry.reference, std::move(*item), synchronizable, deviceOnly});
  }
  report.secretCount = static_cast<std::int64_t>(snapshot.secrets.size());
  return {std::move(snapshot), report};
}

VaultExport VaultExporter::exportVault(const AppDatabase& database, SecretStore& secrets,
                                       std::string_view password, const VaultExportOptions& options,
                                       const Argon2id::Parameters& parameters, Date exportDate) {
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    throw CorvelEnvelope::Error::weakPassword(violation);
  }
  auto [snapshot, report] = makeSnapshot(database, secrets, options, exportDate);
  // The JSON lives in zeroing storage, so it is wiped on every path.
  const SecretBytes json = snapshot.encodeJSON();
  snapshot.secrets.clear();
  return {CorvelEnvelope::seal(json.view(), password, parameters, CorvelEnvelope::Limits::defaultLimits()),
          report};
}

}  // namespace cvl
