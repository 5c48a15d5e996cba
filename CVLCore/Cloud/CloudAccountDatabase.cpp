#include "CVLCore/Cloud/CloudAccountDatabase.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/SecretReferenceHolders.h"

namespace cvl {

namespace {

constexpr std::size_t hostLookupChunk = 500;

CloudAccount liveAccount(Database& database, const UUID& accountID) {
  auto account = AppDatabase::fetchRecordInDatabase<CloudAccount>(database, accountID);
  if (!account) throw CloudImportError::accountNotFound();
  return *account;
}

// The references of the deleted records that no other row names, valid by the app's rule, in
// order and once each: a record from sync or a backup cannot choose which item goes.
std::vector<std::string> freedReferences(Database& database, const std::vector<std::string>& collected,
                                         const std::set<UUID>& deletedIDs) {
  const std::set<std::string> held = heldSecretReferences(database, deletedIDs);
  std::vector<std::string> freed;
  for (const std::string& reference : collected) {
    if (!SecretReference::isValidSecretReference(reference) || held.contains(reference)) continue;
    if (std::find(freed.begin(), freed.end(), reference) == freed.end()) freed.push_back(reference);
  }
  return freed;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

CloudAccount saveCloudAccount(const AppDatabase& database, const CloudAccount& account, Date date) {
  const bool referenceValid =
      !account.credentialsSecretRef || SecretReference::isValidSecretReference(*account.credentialsSecretRef);
  if (!account.isValid() || !referenceValid) throw CloudImportError::invalidAccount();
  return database.saveRecord(account, date);
}

std::vector<CloudAccount> cloudAccounts(const AppDatabase& database) {
  auto accounts = database.fetchRecords<CloudAccount>();
  std::stable_sort(accounts.begin(), accounts.end(), [](const CloudAccount& a, const CloudAccount& b) {
    const std::string left = Text::lowercased(a.label), right = Text::lowercased(b.label);
    if (left != right) return left < right;
    return a.id.uuidString() < b.id.uuidString();
  });
  return accounts;
}

std::vector<CloudHostLink> liveCloudHostLinksInDatabase(Database& database, const UUID& accountID) {
  auto request = AppDatabase::liveRecords<CloudHostLink>();
  request.sql += " AND accountID = ?";
  request.arguments.emplace_back(accountID.uuidString());
  return request.fetchAll(database);
}

std::optional<CloudHostLink> cloudHostLinkInDatabase(Database& database, const UUID& hostID) {
  auto request = AppDatabase::liveRecords<CloudHostLink>();
  request.sql += " AND hostID = ? LIMIT 1";
  request.arguments.emplace_back(hostID.uuidString());
  return request.fetchOne(database);
}

std::vector<CloudHostLink> cloudHostLinks(const AppDatabase& database, const UUID& accountID) {
  return database.writer().read([&](Database& db) { return liveCloudHostLinksInDatabase(db, accountID); });
}

std::optional<CloudHostLink> cloudHostLink(const AppDatabase& database, const UUID& hostID) {
  return database.writer().read([&](Database& db) { return cloudHostLinkInDatabase(db, hostID); });
}

CloudImportState cloudImportStateInDatabase(Database& database, const CloudAccount& account,
                                            const std::vector<CloudInstance>& instances) {
  CloudImportState state;
  state.links = liveCloudHostLinksInDatabase(database, account.id);
  std::set<UUID> candidates;
  for (const CloudHostLink& link : state.links) candidates.insert(link.hostID);
  for (const CloudInstance& instance : instances) candidates.insert(account.hostID(instance.id));

  const std::vector<UUID> ids(candidates.begin(), candidates.end());
  for (std::size_t start = 0; start < ids.size(); start += hostLookupChunk) {
    const std::size_t end = std::min(ids.size(), start + hostLookupChunk);
    auto request = AppDatabase::liveRecords<SSHHost>(true);
    request.sql += " WHERE id IN (";
    for (std::size_t i = start; i < end; ++i) {
      request.sql += i == start ? "?" : ", ?";
      request.arguments.emplace_back(ids[i].uuidString());
    }
    request.sql += ")";
    for (SSHHost& host : request.fetchAll(database)) state.hosts.emplace(host.id, std::move(host));
  }
  for (HostGroup& group : AppDatabase::liveRecords<HostGroup>(true).fetchAll(database)) {
    state.groups.emplace(group.id, std::move(group));
  }
  state.tags = AppDatabase::liveRecords<Tag>(true).fetchAll(database);
  return state;
}

std::vector<std::string> deleteImportedHostInDatabase(Database& database, const UUID& hostID, Date date) {
  auto host = AppDatabase::fetchRecordInDatabase<SSHHost>(database, hostID);
  if (!host) return {};
  auto forwards = AppDatabase::liveRecords<PortForwardRule>();
  forwards.sql += " AND hostID = ?";
  forwards.arguments.emplace_back(hostID.uuidString());
  for (const PortForwardRule& rule : forwards.fetchAll(database)) {
    AppDatabase::softDeleteRecordInDatabase<PortForwardRule>(database, rule.id, date);
  }
  std::vector<std::string> references;
  if (host->passwordSecretRef) references.push_back(*host->passwordSecretRef);
  if (host->proxyPasswordSecretRef) references.push_back(*host->proxyPasswordSecretRef);
  // A revived host must not point at items that are deleted with it.
  host->passwordSecretRef.reset();
  host->proxyPasswordSecretRef.reset();
  host->deletedAt = date;
  AppDatabase::saveRecordInDatabase(database, std::move(*host), date);
  return references;
}

CloudImportPlan planCloudImport(const AppDatabase& database, const UUID& accountID,
                                const std::vector<CloudInstance>& instances,
                                const std::optional<std::set<std::string>>& listedScopes, Date date) {
  return database.writer().read([&](Database& db) {
    const CloudAccount account = liveAccount(db, accountID);
    const auto state = cloudImportStateInDatabase(db, account, instances);
    return CloudImportPlanner::plan(account, instances, listedScopes, state, date).first;
  });
}

std::pair<CloudImportPlan, std::vector<std::string>> applyCloudImport(
    const AppDatabase& database, const UUID& accountID, const std::vector<CloudInstance>& instances,
    const std::optional<std::set<std::string>>& listedScopes, Date date) {
  return database.writer().write([&](Database& db) {
    CloudAccount account = liveAccount(db, accountID);
    const auto state = cloudImportStateInDatabase(db, account, instances);
    auto [plan, writes] = CloudImportPlanner::plan(account, instances, listedScopes, state, date);
    for (Tag& tag : writes.tags) AppDatabase::saveRecordInDatabase(db, std::move(tag), date);
    for (HostGroup& group : writes.groups) AppDatabase::saveRecordInDatabase(db, std::move(group), date);
    for (SSHHost& host : writes.hosts) AppDatabase::saveRecordInDatabase(db, std::move(host), date);
    for (CloudHostLink& link : writes.links) AppDatabase::saveRecordInDatabase(db, std::move(link), date);
    std::vector<std::string> references;
    for (const UUID& hostID : writes.deletedHosts)
      append(references, deleteImportedHostInDatabase(db, hostID, date));
    for (const UUID& linkID : writes.deletedLinks) {
      AppDatabase::softDeleteRecordInDatabase<CloudHostLink>(db, linkID, date);
    }
    account.lastRefreshAt = date;
    AppDatabase::saveRecordInDatabase(db, std::move(account), date);
    const std::set<UUID> deleted(writes.deletedHosts.begin(), writes.deletedHosts.end());
    return std::pair{std::move(plan), freedReferences(db, references, deleted)};
  });
}

std::vector<std::string> deleteGoneCloudHosts(const AppDatabase& database, const UUID& accountID, Date date) {
  return database.writer().write([&](Database& db) {
    std::vector<std::string> references;
    std::set<UUID> deleted;
    for (const CloudHostLink& link : liveCloudHostLinksInDatabase(db, accountID)) {
      if (!link.goneSince) continue;
      append(references, deleteImportedHostInDatabase(db, link.hostID, date));
      deleted.insert(link.hostID);
      AppDatabase::softDeleteRecordInDatabase<CloudHostLink>(db, link.id, date);
    }
    return freedReferences(db, references, deleted);
  });
}

std::vector<std::string> deleteCloudAccount(const AppDatabase& database, const UUID& accountID,
                                            bool deleteHosts, Date date) {
  return database.writer().write([&](Database& db) -> std::vector<std::string> {
    const auto account = AppDatabase::fetchRecordInDatabase<CloudAccount>(db, accountID);
    if (!account) return {};
    std::vector<std::string> references;
    if (account->credentialsSecretRef) references.push_back(*account->credentialsSecretRef);
    std::set<UUID> deleted{accountID};
    for (const CloudHostLink& link : liveCloudHostLinksInDatabase(db, accountID)) {
      if (deleteHosts) {
        append(references, deleteImportedHostInDatabase(db, link.hostID, date));
        deleted.insert(link.hostID);
      }
      AppDatabase::softDeleteRecordInDatabase<CloudHostLink>(db, link.id, date);
    }
    AppDatabase::softDeleteRecordInDatabase<CloudAccount>(db, accountID, date);
    return freedReferences(db, references, deleted);
  });
}

}  // namespace cvl
