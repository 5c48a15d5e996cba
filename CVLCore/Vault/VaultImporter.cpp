#include "CVLCore/Vault/VaultImporter.h"

#include <array>
#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Vault/SecretReferenceHolders.h"
#include "CVLCrypto/Platform/Digest.h"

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

// The parked secrets: per secret a 4-byte big-endian length and the reference, one flag byte
// (1 synchronizable, 2 this device only), a 4-byte length and the bytes.
void appendLength(SecretBytes& out, std::size_t length) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(length >> 24),
                                 static_cast<std::uint8_t>(length >> 16),
                                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.append(ByteView(bytes, 4));
}

SecretBytes parkedSecrets(const std::vector<const ExportedSecret*>& secrets) {
  std::size_t size = 0;
  for (const ExportedSecret* secret : secrets) size += 9 + secret->reference.size() + secret->data.size();
  SecretBytes out;
  out.resize(size);
  out.resize(0);
  for (const ExportedSecret* secret : secrets) {
    appendLength(out, secret->reference.size());
    out.append(
        ByteView(reinterpret_cast<const std::uint8_t*>(secret->reference.data()), secret->reference.size()));
    const std::uint8_t flags = (secret->synchronizable ? 1 : 0) | (secret->thisDeviceOnly ? 2 : 0);
    out.append(ByteView(&flags, 1));
    appendLength(out, secret->data.size());
    out.append(secret->data.view());
  }
  return out;
}

std::vector<ExportedSecret> unparkedSecrets(ByteView bytes) {
  std::vector<ExportedSecret> secrets;
  std::size_t at = 0;
  const auto take = [&](std::size_t count) {
    if (bytes.size() - at < count)
      throw VaultImportError::storage("secret store: the parked secrets are damaged");
    const ByteView part = bytes.subspan(at, count);
    at += count;
    return part;
  };
  const auto length = [&] {
    const ByteView b = take(4);
    return (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) |
           std::size_t{b[3]};
  };
  while (at < bytes.size()) {
    ExportedSecret secret;
    const ByteView reference = take(length());
    secret.reference.assign(reference.begin(), reference.end());
    const std::uint8_t flags = take(1)[0];
    secret.synchronizable = (flags & 1) != 0;
    secret.thisDeviceOnly = (flags & 2) != 0;
    secret.data = SecretBytes(take(length()));
    secrets.push_back(std::move(secret));
  }
  return secrets;
}

std::string parkedDigest(ByteView parked) { return hexEncode(sha256(parked)); }

// The row written before the secrets are parked; the records commit with it. The parked item
// exists from before the row's first stage until after its last.
enum class RestoreStage : std::int64_t { secretsParked = 0, recordsCommitted = 1, secretsWritten = 2 };

struct RestoreMarker {
  std::string secretsDigest;
  RestoreStage stage = RestoreStage::secretsParked;
  std::set<std::string> overwriteReferences;
};

void parkMarker(const AppDatabase& database, const std::string& digest) {
  database.writer().write([&](Database& db) {
    db.execute("INSERT OR REPLACE INTO vaultRestore (id, secretsDigest) VALUES (1, ?)", {digest});
  });
}

void commitMarker(Database& database, const std::set<std::string>& overwriteReferences) {
  const nlohmann::json references(overwriteReferences);
  database.execute("UPDATE vaultRestore SET stage = 1, overwriteReferences = ? WHERE id = 1",
                   {references.dump()});
}

void markSecretsWritten(const AppDatabase& database) {
  database.writer().write([](Database& db) { db.execute("UPDATE vaultRestore SET stage = 2 WHERE id = 1"); });
}

std::optional<RestoreMarker> storedMarker(const AppDatabase& database) {
  return database.writer().read([](Database& db) -> std::optional<RestoreMarker> {
    const auto row =
        db.fetchOne("SELECT secretsDigest, stage, overwriteReferences FROM vaultRestore WHERE id = 1");
    if (!row) return std::nullopt;
    RestoreMarker marker;
    const DatabaseValueView digest = (*row)[0].view();
    const DatabaseValueView stage = (*row)[1].view();
    const DatabaseValueView references = (*row)[2].view();
    if (digest.text() != nullptr) marker.secretsDigest = *digest.text();
    if (stage.integer() != nullptr) marker.stage = static_cast<RestoreStage>(*stage.integer());
    const auto json =
        nlohmann::json::parse(references.text() != nullptr ? *references.text() : "[]", nullptr, false);
    if (json.is_array()) {
      for (const auto& reference : json) {
        if (reference.is_string()) marker.overwriteReferences.insert(reference.get<std::string>());
      }
    }
    return marker;
  });
}

void clearMarker(const AppDatabase& database) {
  database.writer().write([](Database& db) { db.execute("DELETE FROM vaultRestore"); });
}

// Failures of the database or the secret store end the import as storage errors.
template <class F>
auto failingAs(const char* what, F&& body) {
  try {
    return body();
  } catch (const VaultImportError&) {
    throw;
  } catch (const std::exception& error) {
    throw VaultImportError::storage(what + std::string(error.what()));
  }
}

template <class F>
auto inDatabase(F&& body) {
  return failingAs("database: ", std::forward<F>(body));
}

template <class F>
auto storing(F&& body) {
  return failingAs("secret store: ", std::forward<F>(body));
}

// The parked item goes before the marker, so that no start finds one without the other.
void endRestore(const AppDatabase& database, SecretStore& secrets) {
  storing([&] { secrets.remove(VaultImporter::pendingSecretsReference); });
  inDatabase([&] { clearMarker(database); });
}

// The secrets step, then the restore's end; written again in full it gives the same result, which
// finishing relies on.
void writeSecrets(const std::vector<const ExportedSecret*>& pending,
                  const std::set<std::string>& overwriteReferences, const AppDatabase& database,
                  SecretStore& secrets, VaultImportReport& report) {
  storing([&] {
    for (const ExportedSecret* secret : pending) {
      const bool exists = secrets.read(secret->reference).has_value();
      if (exists && !overwriteReferences.contains(secret->reference)) {
        report.secretsSkipped += 1;
        continue;
      }
      secrets.write(secret->data.view(), secret->reference, {secret->synchronizable, secret->thisDeviceOnly});
      report.secretsWritten += 1;
    }
  });
  inDatabase([&] { markSecretsWritten(database); });
  endRestore(database, secrets);
}

}  // namespace

std::optional<VaultImportReport> VaultImporter::finishInterruptedRestore(const AppDatabase& database,
                                                                         SecretStore& secrets) {
  const std::optional<RestoreMarker> marker = inDatabase([&] { return storedMarker(database); });
  if (!marker) return std::nullopt;
  if (marker->stage == RestoreStage::secretsParked) {
    // Cut short before its records committed: nothing of it stays.
    endRestore(database, secrets);
    return std::nullopt;
  }
  if (marker->stage == RestoreStage::secretsWritten) {
    // Cut short while it tidied up: it was done.
    endRestore(database, secrets);
    return VaultImportReport{};
  }
  const std::optional<SecretBytes> parked = storing([&] { return secrets.read(pendingSecretsReference); });
  if (!parked || parkedDigest(parked->view()) != marker->secretsDigest) {
    endRestore(database, secrets);
    throw VaultImportError::storage("secret store: the secrets of an interrupted restore are gone");
  }
  const std::vector<ExportedSecret> stored = unparkedSecrets(parked->view());
  std::vector<const ExportedSecret*> pending;
  for (const ExportedSecret& secret : stored) pending.push_back(&secret);
  VaultImportReport report;
  writeSecrets(pending, marker->overwriteReferences, database, secrets, report);
  return report;
}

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
  // Its parked secrets would be replaced by this restore's.
  finishInterruptedRestore(database, secrets);
  const std::set<std::string> referenced = referenceTexts(snapshot);
  std::vector<const ExportedSecret*> pending;
  for (const ExportedSecret& secret : snapshot.secrets) {
    if (referenced.contains(secret.reference)) pending.push_back(&secret);
  }
  std::optional<std::string> digest;
  if (!pending.empty()) {
    const SecretBytes parked = parkedSecrets(pending);
    digest = parkedDigest(parked.view());
    inDatabase([&] { parkMarker(database, *digest); });
    storing([&] { secrets.write(parked.view(), pendingSecretsReference, SecretOptions::deviceOnly()); });
  }
  RecordsResult records;
  try {
    records = inDatabase([&] {
      return database.writer().write([&](Database& db) {
        auto result = importRecords(db, snapshot, mode, std::chrono::system_clock::now());
        if (digest) commitMarker(db, result.overwriteReferences);
        return result;
      });
    });
  } catch (const VaultImportError&) {
    // Nothing committed: the parked secrets go now, or at the next start.
    if (digest) {
      try {
        finishInterruptedRestore(database, secrets);
      } catch (const VaultImportError&) {
      }
    }
    throw;
  }
  VaultImportReport report{records.inserted, records.updated, records.skipped, 0, 0};
  if (!digest) return report;
  writeSecrets(pending, records.overwriteReferences, database, secrets, report);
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
