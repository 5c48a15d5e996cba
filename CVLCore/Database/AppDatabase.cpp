/*
 * Opens the app's SQLite database and answers its queries for hosts, groups, themes, settings and
 * port forwards, all through one shared writer_. Queries start from the live-row SELECT of
 * liveRecords, gain conditions and an order, and run inside a read, a write or an observation.
 * Changes pass through saveRecordInDatabase, which asks nextVersion for a higher version and lets
 * storeRow update or insert the row. Deleting marks a row with deletedAt, so related rows must be
 * repaired by hand in the same write; purgeTombstones later removes old marked rows for good.
 */
#include "CVLCore/Database/AppDatabase.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "CVLBase/System/AppPaths.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Database/DatabasePool.h"
#include "CVLCore/Database/DatabaseQueue.h"
#include "CVLCore/Database/StandInDatabase.h"

namespace cvl {

namespace {

// Each table named here must have a deletedAt column, because the purge builds its DELETE from the
// name alone. The tombstones of a new synced table stay forever unless it is added here.
constexpr std::array<const char*, 12> purgedTables{
    "tag",       "snippet",     "hostGroup",   "host",          "identity",     "sshKey",
    "knownHost", "customTheme", "portForward", "hostAuthority", "cloudAccount", "cloudHostLink"};

// The exact host search; the pattern is bound as ?1.
constexpr const char* hostSearchSQL =
    "SELECT host.* FROM host\n"
    "WHERE host.deletedAt IS NULL AND (\n"
    "    host.label LIKE ?1 ESCAPE '\\'\n"
    "    OR host.address LIKE ?1 ESCAPE '\\'\n"
    "    OR EXISTS (\n"
    "        SELECT 1 FROM json_each(host.tagIDs) AS j\n"
    "        JOIN tag ON tag.id = j.value\n"
    "        WHERE tag.deletedAt IS NULL AND tag.name LIKE ?1 ESCAPE '\\'\n"
    "    )\n"
    ")\n"
    "ORDER BY host.label COLLATE NOCASE";

// Live rows whose column equals the id text, or IS NULL without an id, in NOCASE order.
template <SyncableRecord T>
RecordRequest<T> childrenRequest(const char* column, const std::optional<UUID>& id, const char* orderColumn) {
  // The live-row SELECT already ends in a WHERE clause, so further conditions can be appended with
  // AND. Column names are pasted into the SQL and must stay fixed literals; only the id is bound.
  auto request = AppDatabase::liveRecords<T>();
  if (id) {
    request.sql += std::string(" AND ") + column + " = ?";
    request.arguments.emplace_back(id->uuidString());
  } else {
    // In SQL "= NULL" is never true, so top-level rows need their own test. Without a group, the
    // host request ends in "AND groupID IS NULL ORDER BY label COLLATE NOCASE".
    request.sql += std::string(" AND ") + column + " IS NULL";
  }
  request.sql += std::string(" ORDER BY ") + orderColumn + " COLLATE NOCASE";
  return request;
}

RecordRequest<SSHHost> hostsInGroupRequest(const std::optional<UUID>& groupID) {
  return childrenRequest<SSHHost>("groupID", groupID, "label");
}

RecordRequest<HostGroup> childGroupsRequest(const std::optional<UUID>& parentID) {
  return childrenRequest<HostGroup>("parentID", parentID, "name");
}

RecordRequest<SSHHost> searchRequest(std::string_view text) {
  // Trimming comes first so that outer spaces don't use up the character limit. The limit applies
  // before escaping, so a cut can never separate an escaping backslash from its character.
  auto query =
      Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(text), AppDatabase::maxSearchCharacters);
  // Blank text lists every live host, in the same order as a real search.
  if (query.empty()) {
    auto all = AppDatabase::liveRecords<SSHHost>();
    all.sql += " ORDER BY label COLLATE NOCASE";
    return all;
  }
  // The outer percent signs are added after escaping and stay wildcards, while those typed by the
  // user match literally: "50%" is bound as "%50\%%".
  return {hostSearchSQL, {"%" + AppDatabase::escapeLikePattern(query) + "%"}};
}

// Live records of T whose column holds exactly the text.
template <SyncableRecord T>
std::vector<T> liveRecordsWhere(Database& database, const char* column, const std::string& text) {
  auto request = AppDatabase::liveRecords<T>();
  request.sql += std::string(" AND ") + column + " = ?";
  request.arguments.push_back(text);
  return request.fetchAll(database);
}

// Observes a request's records.
template <SyncableRecord T>
std::unique_ptr<DatabaseObservation> observeRequest(const AppDatabase& database, RecordRequest<T> request,
                                                    std::shared_ptr<Executor> executor,
                                                    std::function<void(std::vector<T>)> onChange,
                                                    std::function<void(std::exception_ptr)> onError) {
  // The request is moved into the closure because the fetch runs again after later commits, long
  // after this call has returned.
  return database.observeFetch<std::vector<T>>(
      [request = std::move(request)](Database& db) { return request.fetchAll(db); }, std::move(executor),
      std::move(onChange), std::move(onError));
}

}  // namespace

AppDatabase::AppDatabase(std::shared_ptr<DatabaseWriter> writer) : writer_(std::move(writer)) {
  // Migration runs before the constructor finishes, so a handle made this way has the current
  // schema, and a throw leaves no handle at all.
  migrator().migrate(*writer_);
}

std::filesystem::path AppDatabase::defaultDatabaseURL() {
  return AppPaths::applicationSupportDirectory() / std::string(fileName);
}

AppDatabase AppDatabase::openDatabase(const std::filesystem::path& location) {
  // A bare file name has an empty parent path, for which there is no folder to create.
  if (location.has_parent_path()) std::filesystem::create_directories(location.parent_path());
  return AppDatabase(std::make_shared<DatabasePool>(location.string(), std::string(label)));
}

AppDatabase AppDatabase::inMemoryDatabase() {
  // Each SQLite connection to ":memory:" gets a database of its own, so the connections of a pool
  // would not see one another's tables.
  return AppDatabase(std::make_shared<DatabaseQueue>(":memory:", std::string(label)));
}

AppDatabase AppDatabase::standingIn(const std::filesystem::path& location, std::exception_ptr failure,
                                    std::chrono::milliseconds retryInterval) {
  auto standIn = StandInDatabase::savedStateOf(location, std::string(label), migrator().migrationNames());
  // This must be noted before the next line fills in the empty database, after which both cases
  // look alike.
  const bool savedState = standIn != nullptr;
  if (!standIn) standIn = inMemoryDatabase().writer_;
  auto writer = std::make_shared<StandInDatabase>(
      std::move(standIn), savedState, std::move(failure),
      [location] { return openDatabase(location).writer_; }, retryInterval);
  return AppDatabase(std::move(writer), Migrated{});
}

// Takes the larger of the stored and the given version and adds one: stored 5 and given 3 give 6,
// stored 5 and given 9 give 10, and a new record given 0 gets 1. The table name arrives already
// quoted.
std::uint64_t AppDatabase::nextVersion(Database& database, const std::string& table,
                                       const std::string& idText, std::uint64_t givenVersion) {
  std::uint64_t stored = 0;
  // Tombstones are not filtered out, so saving over a soft-deleted row still continues its version
  // count.
  if (auto row = database.fetchOne("SELECT version FROM " + table + " WHERE id = ?", {idText})) {
    RecordCoding::decodeDatabaseValue((*row)[0].view(), stored, "version");
  }
  auto larger = std::max(stored, givenVersion);
  // Versions live in SQLite integers; past the largest one there is no next version.
  if (larger >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw DatabaseError::encoding("the record version cannot be raised further");
  }
  return larger + 1;
}

namespace {

// The update and insert texts of one table and column list, built once: a row store is on
// the path of every record written, and imports write thousands in a row.
struct RowStoreSQL {
  std::vector<std::string> columns;
  std::string update;
  std::string insert;
};

// Keeps one pair of texts per table and replaces it when the column names or their order differ.
// Shared ownership lets a caller go on using its texts after another thread has replaced the
// entry. The mutex covers the lookup as well as the build, since the map is shared by all
// databases in the process.
std::shared_ptr<const RowStoreSQL> rowStoreSQL(const std::string& table, const RowColumnValues& columns) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const RowStoreSQL>, std::less<>> cache;
  auto matches = [&](const RowStoreSQL& sql) {
    return std::equal(sql.columns.begin(), sql.columns.end(), columns.begin(), columns.end(),
                      [](const std::string& name, const auto& column) { return name == column.first; });
  };
  std::lock_guard lock(mutex);
  // A first lookup leaves a null entry here, which the next line treats as a mismatch. Should the
  // build throw, the entry keeps its former value and the next call tries again.
  auto& entry = cache[table];
  if (entry && matches(*entry)) return entry;
  auto built = std::make_shared<RowStoreSQL>();
  std::string assignments;
  std::string names;
  std::string placeholders;
  for (const auto& [column, value] : columns) {
    if (!built->columns.empty()) {
      assignments += ", ";
      names += ", ";
      placeholders += ", ";
    }
    built->columns.emplace_back(column);
    auto quoted = quotedIdentifier(std::string(column));
    assignments += quoted + " = ?";
    names += quoted;
    placeholders += "?";
  }
  // The placeholders follow the column order, with the id last in the update. Columns id and name
  // give "SET id, name" with three values bound, while the insert takes only the first two.
  built->update = "UPDATE " + table + " SET " + assignments + " WHERE id = ?";
  built->insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + placeholders + ")";
  entry = built;
  return entry;
}

}  // namespace

void AppDatabase::storeRow(Database& database, const std::string& table, const std::string& idText,
                           const RowColumnValues& columns) {
  auto sql = rowStoreSQL(table, columns);
  StatementArguments arguments;
  arguments.reserve(columns.size() + 1);
  for (const auto& [column, value] : columns) arguments.push_back(value);
  // This extra value fills the WHERE clause of the update; the insert has no place for it, so it
  // is removed again below.
  arguments.push_back(idText);
  database.execute(sql->update, arguments);
  // SQLite counts a matched row as changed even if its values stay equal, so zero means that no
  // row has this id.
  if (database.changesCount() == 0) {
    arguments.pop_back();
    database.execute(sql->insert, arguments);
  }
}

std::int64_t AppDatabase::purgeTombstones(Date now) const {
  // The cutoff is computed once, so all tables are purged against the same moment. The comparison
  // is strict: a tombstone exactly 90 days old stays, one from 91 days ago goes.
  auto cutoff = DateCoding::rowText(now - tombstoneLifetime);
  // One transaction spans all the tables, so a failure in any of them restores the rows already
  // deleted from the others.
  return writer_->write([&](Database& database) {
    std::int64_t deleted = 0;
    for (const char* table : purgedTables) {
      database.execute(
          "DELETE FROM " + quotedIdentifier(table) + " WHERE deletedAt IS NOT NULL AND deletedAt < ?",
          {cutoff});
      deleted += database.changesCount();
    }
    return deleted;
  });
}

std::vector<SSHHost> AppDatabase::hostsInGroup(const std::optional<UUID>& groupID) const {
  return writer_->read([&](Database& database) { return hostsInGroupRequest(groupID).fetchAll(database); });
}

std::vector<HostGroup> AppDatabase::childGroups(const std::optional<UUID>& parentID) const {
  return writer_->read([&](Database& database) { return childGroupsRequest(parentID).fetchAll(database); });
}

std::unique_ptr<DatabaseObservation> AppDatabase::observeHostsInGroup(
    const std::optional<UUID>& groupID, std::shared_ptr<Executor> executor,
    std::function<void(std::vector<SSHHost>)> onChange,
    std::function<void(std::exception_ptr)> onError) const {
  return observeRequest(*this, hostsInGroupRequest(groupID), std::move(executor), std::move(onChange),
                        std::move(onError));
}

std::unique_ptr<DatabaseObservation> AppDatabase::observeChildGroups(
    const std::optional<UUID>& parentID, std::shared_ptr<Executor> executor,
    std::function<void(std::vector<HostGroup>)> onChange,
    std::function<void(std::exception_ptr)> onError) const {
  return observeRequest(*this, childGroupsRequest(parentID), std::move(executor), std::move(onChange),
                        std::move(onError));
}

// With groups A > B > C, deleting B gives C the parent A; if B was at the top, its hosts and
// subgroups become top-level. Each moved record is saved normally and so gets a higher version and
// the deletion time as its change time. Without a live group nothing is touched.
bool AppDatabase::deleteGroup(const UUID& groupID, Date deletionTime) const {
  return writer_->write([&](Database& database) {
    auto group = fetchRecordInDatabase<HostGroup>(database, groupID);
    if (!group) return false;
    // The rows are fetched into a vector before the loop starts, so saving hosts out of the group
    // cannot disturb the query.
    for (auto host : hostsInGroupRequest(groupID).fetchAll(database)) {
      host.groupID = group->parentID;
      saveRecordInDatabase(database, std::move(host), deletionTime);
    }
    for (auto child : childGroupsRequest(groupID).fetchAll(database)) {
      child.parentID = group->parentID;
      saveRecordInDatabase(database, std::move(child), deletionTime);
    }
    return softDeleteRecordInDatabase<HostGroup>(database, groupID, deletionTime);
  });
}

std::string AppDatabase::escapeLikePattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    // Works on single bytes. That holds for UTF-8 too, since the bytes of a multibyte character
    // never equal these ASCII characters. For example, "a_b" becomes "a\_b".
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::vector<SSHHost> AppDatabase::searchHosts(std::string_view text) const {
  auto request = searchRequest(text);
  return writer_->read([&](Database& database) { return request.fetchAll(database); });
}

std::unique_ptr<DatabaseObservation> AppDatabase::observeHostSearch(
    std::string_view text, std::shared_ptr<Executor> executor,
    std::function<void(std::vector<SSHHost>)> onChange,
    std::function<void(std::exception_ptr)> onError) const {
  // The request owns its pattern, so the caller's text need not outlive this call.
  return observeRequest(*this, searchRequest(text), std::move(executor), std::move(onChange),
                        std::move(onError));
}

std::optional<EffectiveHostSettings> AppDatabase::effectiveSettings(const UUID& hostID) const {
  return writer_->read([&](Database& database) { return effectiveSettingsInDatabase(database, hostID); });
}

std::optional<EffectiveHostSettings> AppDatabase::effectiveSettingsInDatabase(Database& database,
                                                                              const UUID& hostID) {
  auto host = fetchRecordInDatabase<SSHHost>(database, hostID);
  if (!host) return std::nullopt;
  // Groups are looked up through the same access as the host, so the whole chain comes from one
  // state of the database. Deleted groups are not found.
  auto chain = HostGroup::chain(
      host->groupID, [&](const UUID& id) { return fetchRecordInDatabase<HostGroup>(database, id); });
  return EffectiveHostSettings::resolve(*host, chain);
}

// Walks upward from the proposed parent. Moving A under C, where C lies in B and B in A, visits C,
// B, then A and returns true. A walk that ends at a top-level or absent group returns false.
bool AppDatabase::wouldCreateGroupCycle(const std::optional<UUID>& parentID, const UUID& groupID) const {
  if (!parentID) return false;
  return writer_->read([&](Database& database) {
    auto current = *parentID;
    for (std::size_t examined = 1;; ++examined) {
      if (current == groupID) return true;
      // The limit also ends the walk when stored groups already form a loop that does not contain
      // groupID.
      if (examined > HostGroup::maxChainLength) return true;
      auto group = fetchRecordInDatabase<HostGroup>(database, current);
      if (!group || !group->parentID) return false;
      current = *group->parentID;
    }
  });
}

CustomTheme AppDatabase::saveCustomTheme(const CustomTheme& theme, Date date) const {
  auto cleaned = theme;
  // The name is cleaned before the empty test, so one made only of spaces is rejected, while one
  // that is too long is shortened and accepted. The JSON is measured in bytes and never shortened.
  cleaned.name =
      Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(theme.name), CustomTheme::maxNameCharacters);
  if (cleaned.name.empty()) throw CustomThemeError::emptyName();
  if (cleaned.themeJSON.size() > CustomTheme::maxThemeJSONBytes) throw CustomThemeError::tooLarge();
  return saveRecord(std::move(cleaned), date);
}

// References are cleared even when no live theme has the id; the result is then false but the
// clearing is still committed. Hosts and groups that are tombstones keep their reference.
bool AppDatabase::deleteCustomTheme(const UUID& themeID, Date date) const {
  auto reference = CustomTheme::referenceForID(themeID);
  return writer_->write([&](Database& database) {
    for (auto host : liveRecordsWhere<SSHHost>(database, "themeName", reference)) {
      host.themeName.reset();
      saveRecordInDatabase(database, std::move(host), date);
    }
    for (auto group : liveRecordsWhere<HostGroup>(database, "themeName", reference)) {
      group.themeName.reset();
      saveRecordInDatabase(database, std::move(group), date);
    }
    auto settings = fetchSettings(database);
    // Settings are saved only on a match, so an unrelated deletion neither raises their version
    // nor creates a row from the defaults.
    if (settings.defaultThemeRef == reference) {
      settings.defaultThemeRef.reset();
      saveRecordInDatabase(database, std::move(settings), date);
    }
    return softDeleteRecordInDatabase<CustomTheme>(database, themeID, date);
  });
}

AppSettings AppDatabase::loadSettings() const {
  return writer_->read([](Database& database) { return fetchSettings(database); });
}

AppSettings AppDatabase::fetchSettings(Database& database) {
  // A soft-deleted settings row counts as absent, so the defaults apply.
  return fetchRecordInDatabase<AppSettings>(database, AppSettings::fixedID()).value_or(AppSettings());
}

AppSettings AppDatabase::saveSettingsInDatabase(Database& database, const AppSettings& settings, Date now) {
  // The fixed id keeps the settings in a single row whatever id the caller passes, and clearing
  // the mark revives a row that was soft-deleted. Normalizing comes before the save, so the
  // returned value is the normalized one.
  auto copy = settings;
  copy.id = AppSettings::fixedID();
  copy.deletedAt.reset();
  copy.normalize();
  return saveRecordInDatabase(database, std::move(copy), now);
}

AppSettings AppDatabase::saveSettings(const AppSettings& settings, Date now) const {
  return writer_->write([&](Database& database) { return saveSettingsInDatabase(database, settings, now); });
}

std::unique_ptr<DatabaseObservation> AppDatabase::observeSettings(
    std::shared_ptr<Executor> executor, std::function<void(AppSettings)> onChange,
    std::function<void(std::exception_ptr)> onError) const {
  return observeFetch<AppSettings>(&AppDatabase::fetchSettings, std::move(executor), std::move(onChange),
                                   std::move(onError));
}

std::vector<PortForwardRule> AppDatabase::portForwardRules(const UUID& hostID) const {
  auto request = liveRecords<PortForwardRule>();
  // Rules with equal labels, such as several empty ones, are ordered by port.
  request.sql += " AND hostID = ? ORDER BY label COLLATE NOCASE, bindPort";
  request.arguments.emplace_back(hostID.uuidString());
  return writer_->read([&](Database& database) { return request.fetchAll(database); });
}

}  // namespace cvl
