/*
 * Looks up, judges and stores the host keys kept for a host and port. Trusting and replacing read
 * the rows again inside their own write closure, so the decision and the change rest on the same
 * rows. Trusting refuses a key that differs from the stored ones; replacing takes it, provided the
 * caller names the row IDs it saw.
 */
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/KnownHost.h"

namespace cvl {

namespace {

// One row equal in both algorithm and key text is a match, even when other rows differ. A new
// algorithm for an endpoint that already has rows is a mismatch, not unknown.
HostKeyCheck check(Database& database, const PresentedHostKey& key) {
  auto rows = AppDatabase::knownHostRows(database, key.host(), key.port());
  for (const auto& row : rows) {
    if (row.algorithm == key.algorithm() && row.keyBase64 == key.keyBase64()) return HostKeyCheck::match(row);
  }
  if (!rows.empty()) return HostKeyCheck::mismatch(std::move(rows));
  return HostKeyCheck::unknown();
}

KnownHost insertKnownHost(Database& database, const PresentedHostKey& key, Date time) {
  KnownHost known{UUID(), key.host(), key.port(), key.algorithm(), key.keyBase64(), key.fingerprint(),
                  time,   time,       0,          std::nullopt};
  return AppDatabase::saveRecordInDatabase(database, std::move(known), time);
}

}  // namespace

std::vector<KnownHost> AppDatabase::knownHostRows(Database& database, std::string_view host,
                                                  std::int64_t port) {
  auto request = liveRecords<KnownHost>();
  request.sql += " AND host = ? AND port = ? ORDER BY algorithm";
  request.arguments = {std::string(host), static_cast<long long>(port)};
  return request.fetchAll(database);
}

std::vector<KnownHost> AppDatabase::knownHostsForEndpoint(std::string_view host, std::int64_t port) const {
  // The SQL compares host with =, so a raw name has to be normalised before the lookup.
  auto normalized = knownHostMatchName(host);
  return writer_->read([&](Database& database) { return knownHostRows(database, normalized, port); });
}

HostKeyCheck AppDatabase::checkKnownHost(const PresentedHostKey& key) const {
  return writer_->read([&](Database& database) { return check(database, key); });
}

KnownHost AppDatabase::trustHostKey(const PresentedHostKey& key, Date time) const {
  return writer_->write([&](Database& database) {
    auto answer = check(database, key);
    switch (answer.checkCase()) {
      // Trusting the same key twice returns the stored row and inserts nothing.
      case HostKeyCheck::Case::match:
        return answer.known().front();
      case HostKeyCheck::Case::mismatch:
        throw KnownHostError::mismatchRequiresExplicitReplacement();
      case HostKeyCheck::Case::unknown:
        break;
    }
    return insertKnownHost(database, key, time);
  });
}

KnownHost AppDatabase::replaceHostKey(const PresentedHostKey& key, const std::set<UUID>& expectedIDs,
                                      Date time) const {
  return writer_->write([&](Database& database) {
    auto rows = knownHostRows(database, key.host(), key.port());
    std::set<UUID> ids;
    for (const auto& row : rows) ids.insert(row.id);
    // Expected {A} against stored {A, B} throws here, before anything is changed.
    if (ids != expectedIDs) throw KnownHostError::staleReplacement();
    for (const auto& row : rows) {
      if (row.algorithm == key.algorithm() && row.keyBase64 == key.keyBase64()) return row;
    }
    // Each row of the endpoint goes, whatever its algorithm, before the new key is inserted.
    for (const auto& row : rows) softDeleteRecordInDatabase<KnownHost>(database, row.id, time);
    return insertKnownHost(database, key, time);
  });
}

}  // namespace cvl
