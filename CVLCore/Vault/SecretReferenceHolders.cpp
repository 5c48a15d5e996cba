#include "CVLCore/Vault/SecretReferenceHolders.h"

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Database/TableDefinition.h"

namespace cvl {

namespace {

template <class T>
std::vector<T> withIDs(const std::vector<T>& records, const std::set<UUID>& ids, bool inside) {
  std::vector<T> kept;
  for (const T& record : records) {
    if (ids.contains(record.id) == inside) kept.push_back(record);
  }
  return kept;
}

}  // namespace

std::set<std::string> referenceTexts(const VaultSnapshot& snapshot) {
  std::set<std::string> texts;
  for (const SyncSecretRef& entry : snapshot.secretReferences()) texts.insert(entry.reference);
  return texts;
}

VaultSnapshot referenceHolders(const VaultSnapshot& from, const std::set<UUID>& ids, bool inside) {
  VaultSnapshot reduced;
  reduced.hosts = withIDs(from.hosts, ids, inside);
  reduced.identities = withIDs(from.identities, ids, inside);
  reduced.keys = withIDs(from.keys, ids, inside);
  reduced.cloudAccounts = withIDs(from.cloudAccounts, ids, inside);
  if (from.settings && ids.contains(from.settings->id) == inside) reduced.settings = from.settings;
  return reduced;
}

VaultSnapshot localReferenceHolders(Database& database) {
  VaultSnapshot local;
  local.hosts = AppDatabase::liveRecords<SSHHost>(true).fetchAll(database);
  local.identities = AppDatabase::liveRecords<Identity>(true).fetchAll(database);
  local.keys = AppDatabase::liveRecords<SSHKeyRecord>(true).fetchAll(database);
  local.cloudAccounts = AppDatabase::liveRecords<CloudAccount>(true).fetchAll(database);
  local.settings = AppDatabase::fetchRecordInDatabase<AppSettings>(database, AppSettings::fixedID(), true);
  return local;
}

namespace {

// The rows of T whose id is not among the given ones. The ids are read first: after an import
// that wrote nearly every row, only the few others are decoded.
template <SyncableRecord T>
std::vector<T> rowsOutside(Database& database, const std::set<UUID>& ids) {
  constexpr std::size_t fetchedOneByOne = 64;
  const std::string table = quotedIdentifier(std::string(T::databaseTableName));
  std::vector<std::string> outside;
  database.forEachRow("SELECT id FROM " + table, {}, [&](Row& row) {
    const std::string* text = row[0].text();
    const auto id = text ? UUID::fromString(*text) : std::nullopt;
    if (!id || !ids.contains(*id)) outside.push_back(text ? *text : std::string());
  });
  if (outside.empty()) return {};
  if (outside.size() > fetchedOneByOne) {
    return withIDs(AppDatabase::liveRecords<T>(true).fetchAll(database), ids, false);
  }
  auto request = AppDatabase::liveRecords<T>(true);
  request.sql += " WHERE id = ?";
  std::vector<T> kept;
  for (const std::string& id : outside) {
    request.arguments = {id};
    if (auto record = request.fetchOne(database)) kept.push_back(std::move(*record));
  }
  return kept;
}

}  // namespace

std::set<std::string> heldSecretReferences(Database& database, const std::set<UUID>& exceptIDs) {
  VaultSnapshot held;
  held.hosts = rowsOutside<SSHHost>(database, exceptIDs);
  held.identities = rowsOutside<Identity>(database, exceptIDs);
  held.keys = rowsOutside<SSHKeyRecord>(database, exceptIDs);
  held.cloudAccounts = rowsOutside<CloudAccount>(database, exceptIDs);
  auto settings = AppDatabase::fetchRecordInDatabase<AppSettings>(database, AppSettings::fixedID(), true);
  if (settings && !exceptIDs.contains(settings->id)) held.settings = std::move(settings);
  return referenceTexts(held);
}

}  // namespace cvl
