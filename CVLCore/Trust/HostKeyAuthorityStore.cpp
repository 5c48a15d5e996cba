/*
 * Adds and lists entries in the database and feeds them to the host check, which itself does no
 * database work.
 */
#include "CVLCore/Trust/HostKeyAuthorityStore.h"

namespace cvl {

HostKeyAuthority addHostAuthority(const AppDatabase& database, const HostKeyAuthority& authority, Date date) {
  if (!authority.isValid()) throw HostKeyAuthorityError::invalidLine();
  return database.writer().write([&](Database& db) {
    auto request = AppDatabase::liveRecords<HostKeyAuthority>();
    // Appending " AND" relies on the live-records query already ending in a condition.
    request.sql += " AND marker = ? AND hostPatterns = ? AND keyBase64 = ?";
    request.arguments = {authority.marker, authority.hostPatterns, authority.keyBase64};
    // The look-up shares the write with the save, so no other write can add the same entry in
    // between.
    if (auto existing = request.fetchOne(db)) return *existing;
    return AppDatabase::saveRecordInDatabase(db, authority, date);
  });
}

std::vector<HostKeyAuthority> hostAuthorities(const AppDatabase& database) {
  return database.writer().read([](Database& db) {
    auto request = AppDatabase::liveRecords<HostKeyAuthority>();
    request.sql += " ORDER BY hostPatterns, fingerprint";
    return request.fetchAll(db);
  });
}

HostAuthorityCheck checkHostAuthority(const AppDatabase& database, std::string_view algorithm, ByteView blob,
                                      std::string_view host, std::int64_t port, Date date) {
  // Every call reads the entries afresh, so an added or removed one counts from the next check.
  auto entries = database.fetchRecords<HostKeyAuthority>();
  return HostAuthorityCheck::evaluate(algorithm, blob, host, port, date, entries);
}

}  // namespace cvl
