/*
 * Keeps the database's side of sync: key and value rows in syncState, and syncShadow rows holding
 * the version last synced for a record. A record is pending while its version differs from its
 * shadow's, and that comparison yields the fingerprint that observers watch. Changes arrive as a
 * SyncChange list, which applySyncChanges works through inside a single writer access, so a record
 * and its shadow are written together. The static functions take a Database and run within an
 * access that a public method has already opened through writer_.
 */
#include <cmath>
#include <limits>
#include <mutex>

#include "CVLBase/Core/Overloaded.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Sync/SyncRecordChecks.h"

namespace cvl {

namespace {

constexpr const char* storeSyncStateSQL = "INSERT OR REPLACE INTO syncState (key, value) VALUES (?, ?)";

std::vector<SyncShadow> shadowRows(Database& database) {
  std::vector<SyncShadow> shadows;
  RowDecoder<SyncShadow> decoder;
  database.forEachRow("SELECT * FROM syncShadow", {},
                      [&](Row& row) { shadows.push_back(decoder.decode(row)); });
  return shadows;
}

// The left join keeps records without a shadow; their syncedVersion is NULL, and since NULL !=
// version is not true in SQL, they need the separate IS NULL test. With record versions 3 and 5
// against shadows 3 and 4, n is 1 and v is 5. TOTAL gives 0.0 over no rows and cannot fail with an
// integer overflow as SUM can.
std::string fingerprintSQL(SyncRecordKind kind) {
  std::string sql = "SELECT COUNT(*) AS n, TOTAL(r.version) AS v FROM " +
                    std::string(SyncRecordKinds::tableName(kind)) +
                    " r\nLEFT JOIN syncShadow s ON s.kind = ? AND s.recordID = r.id\n"
                    "WHERE (s.syncedVersion IS NULL OR s.syncedVersion != r.version)";
  if (kind == SyncRecordKind::sshKey) sql += " AND r.storage != 'secureEnclave'";
  return sql;
}

// Two's-complement addition that never traps.
std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
  // Signed overflow is undefined in C++, so the sum is formed unsigned: the largest value plus 1
  // wraps to the smallest.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

void storeShadow(Database& database, const SyncShadow& shadow) {
  StatementArguments arguments;
  // Values are bound by position, so encodeRow must yield them in the column order of the INSERT
  // below.
  for (auto& [column, value] : encodeRow(shadow)) arguments.push_back(std::move(value));
  database.execute(
      "INSERT OR REPLACE INTO syncShadow (kind, recordID, syncedVersion, remoteName, secretDigest) "
      "VALUES (?, ?, ?, ?, ?)",
      arguments);
}

void deleteShadow(Database& database, SyncRecordKind kind, const UUID& id) {
  database.execute("DELETE FROM syncShadow WHERE kind = ? AND recordID = ?",
                   {rawValue(kind), id.uuidString()});
}

}  // namespace

std::optional<std::string> AppDatabase::syncStateValue(std::string_view key) const {
  return writer_->read([&](Database& database) -> std::optional<std::string> {
    auto row = database.fetchOne("SELECT value FROM syncState WHERE key = ?", {key});
    // A missing key and a value that is not text both read as nullopt.
    if (!row || !(*row)[0].text()) return std::nullopt;
    return *(*row)[0].text();
  });
}

void AppDatabase::setSyncStateValues(const std::vector<std::pair<std::string_view, std::string>>& values) const {
  writer_->write([&](Database& database) {
    for (const auto& [key, value] : values) database.execute(storeSyncStateSQL, {key, value});
  });
}

void AppDatabase::setSyncStateValue(const std::optional<std::string>& value, std::string_view key) const {
  writer_->write([&](Database& database) {
    // No value means no row, so syncStateValue returns nullopt for the key afterwards.
    if (value) {
      database.execute(storeSyncStateSQL, {key, *value});
    } else {
      database.execute("DELETE FROM syncState WHERE key = ?", {key});
    }
  });
}

void AppDatabase::resetSyncState(const std::set<std::string>& keeping) const {
  writer_->write([&](Database& database) {
    database.execute("DELETE FROM syncShadow");
    // fetchAll collects the keys before the first delete, so no SELECT is still stepping through
    // the table while its rows go away.
    for (const auto& row : database.fetchAll("SELECT key FROM syncState")) {
      const std::string* key = row[0].text();
      if (key && !keeping.contains(*key)) database.execute("DELETE FROM syncState WHERE key = ?", {*key});
    }
  });
}

std::vector<SyncShadow> AppDatabase::syncShadows() const { return writer_->read(shadowRows); }

std::vector<SyncLocalRecord> AppDatabase::localSyncRecords(SyncRecordBodies bodies) const {
  return writer_->read([&](Database& database) {
    SyncShadowIndex shadows;
    for (auto& shadow : shadowRows(database)) {
      // The key copies the kind and ID because the shadow itself is moved into the index as the
      // value.
      auto key = std::make_pair(shadow.kind, shadow.recordID);
      shadows.emplace(std::move(key), std::move(shadow));
    }
    std::vector<SyncLocalRecord> records;
    for (auto kind : SyncRecordKinds::syncOrder) {
      withRecordType(kind, [&]<class T>(RecordType<T>) {
        for (const auto& record : liveRecords<T>(true).fetchAll(database)) {
          if (isSyncEligible(record)) records.push_back(SyncLocalRecord::make(kind, record, shadows, bodies));
        }
      });
    }
    return records;
  });
}

bool AppDatabase::bumpRecordVersion(SyncRecordKind kind, const UUID& id, Date date) const {
  return writer_->write([&](Database& database) {
    return withRecordType(kind, [&]<class T>(RecordType<T>) {
      // Without a record of this ID nothing is written and the caller gets false. Otherwise the
      // record is saved again with no field changed here, only the given date passed along.
      auto record = fetchRecordInDatabase<T>(database, id, true);
      if (!record) return false;
      saveRecordInDatabase(database, std::move(*record), date);
      return true;
    });
  });
}

AppDatabase::PendingSyncFingerprint AppDatabase::pendingSyncFingerprint() const {
  return writer_->read(pendingSyncFingerprintInDatabase);
}

AppDatabase::PendingSyncFingerprint AppDatabase::pendingSyncFingerprintInDatabase(Database& database) {
  PendingSyncFingerprint fingerprint;
  // The count alone would miss a further edit to a record that is already pending: going from
  // version 4 to 5 leaves the count at 1 but moves the version sum.
  for (auto kind : SyncRecordKinds::syncOrder) {
    auto row = database.fetchOne(fingerprintSQL(kind), {rawValue(kind)});
    if (!row) continue;
    if (auto count = row->value("n"); count && count->integer()) {
      fingerprint.count = wrappingAdd(fingerprint.count, *count->integer());
    }
    double sum = 0;
    if (auto total = row->value("v")) {
      if (total->real()) sum = *total->real();
      if (total->integer()) sum = static_cast<double>(*total->integer());
    }
    // Converting a double too large for the integer type is undefined, so an infinite sum or one
    // of 9e18 and above becomes the largest 64-bit value instead.
    auto addend = std::isfinite(sum) && sum < 9e18 ? static_cast<std::int64_t>(sum)
                                                   : std::numeric_limits<std::int64_t>::max();
    fingerprint.versionSum = wrappingAdd(fingerprint.versionSum, addend);
  }
  return fingerprint;
}

std::unique_ptr<DatabaseObservation> AppDatabase::observePendingSyncFingerprint(
    std::shared_ptr<Executor> executor, std::function<void(PendingSyncFingerprint)> onChange,
    std::function<void(std::exception_ptr)> onError) const {
  struct Last {
    std::mutex mutex;
    std::optional<PendingSyncFingerprint> value;
  };
  // Copies of the callback share this one state, so they all compare with the same last value. It
  // starts empty, which lets the first fingerprint through.
  auto last = std::make_shared<Last>();
  return observeFetch<PendingSyncFingerprint>(
      &AppDatabase::pendingSyncFingerprintInDatabase, std::move(executor),
      [last, onChange = std::move(onChange)](PendingSyncFingerprint value) {
        {
          // Comparing and storing happen under one lock, so two equal values arriving together are
          // reported once. The lock ends before onChange runs, so the callback may take its time
          // or cause another delivery without blocking on this mutex.
          std::lock_guard lock(last->mutex);
          if (last->value == value) return;
          last->value = value;
        }
        onChange(value);
      },
      std::move(onError));
}

void AppDatabase::applySyncChanges(const std::vector<SyncChange>& changes, Date now) const {
  if (changes.empty()) return;
  writer_->write([&](Database& database) {
    for (const auto& change : changes) applySyncChange(database, change, now);
  });
}

void AppDatabase::applySyncChange(Database& database, const SyncChange& change, Date now) {
  auto table = [](SyncRecordKind kind) { return std::string(SyncRecordKinds::tableName(kind)); };
  std::visit(
      Overloaded{
          [&](const SyncChange::Write& write) {
            // The record goes first: if its body is rejected with an exception, no shadow is
            // written claiming that it was synced.
            storeReceivedRecord(database, write.kind, write.body, now);
            storeShadow(database, write.shadow);
          },
          [&](const SyncChange::SetShadow& set) { storeShadow(database, set.shadow); },
          [&](const SyncChange::RaiseVersion& raise) {
            // The version only ever goes up: raising to 5 turns a 3 into 5 and leaves a 7 alone.
            auto to = RecordCoding::checkedSigned(raise.to);
            database.execute("UPDATE " + table(raise.kind) + " SET version = ? WHERE id = ? AND version < ?",
                             {to, raise.id.uuidString(), to});
          },
          [&](const SyncChange::Purge& purge) {
            // Unlike a deletion marked by deletedAt, this removes the row itself, and the shadow
            // with it.
            database.execute("DELETE FROM " + table(purge.kind) + " WHERE id = ?", {purge.id.uuidString()});
            deleteShadow(database, purge.kind, purge.id);
          },
          [&](const SyncChange::DropShadow& drop) { deleteShadow(database, drop.kind, drop.id); },
      },
      change.change);
}

// Settles two live records for the same host, port and algorithm under different IDs. The one
// whose ID string sorts first stays, so the outcome does not depend on which arrived first. The
// caller must store the received record afterwards, since here it is changed in memory only.
void AppDatabase::settleKnownHostEndpoint(Database& database, KnownHost& record, Date now) {
  if (record.deletedAt) return;
  auto request = liveRecords<KnownHost>();
  // This relies on the SQL from liveRecords ending in a WHERE clause without placeholders, as the
  // text is extended and the arguments are replaced.
  request.sql += " AND host = ? AND port = ? AND algorithm = ? AND id != ?";
  request.arguments = {record.host, record.port, record.algorithm, record.id.uuidString()};
  auto local = request.fetchOne(database);
  if (!local) return;
  if (local->id.uuidString() < record.id.uuidString()) {
    record.deletedAt = now;
    record.updatedAt = now;
    // A received version 4 is stored as 5, so against a shadow that says 4 the deletion counts as
    // pending.
    record.version += 1;
  } else {
    local->deletedAt = now;
    saveRecordInDatabase(database, std::move(*local), now);
  }
}

void AppDatabase::storeReceivedRecord(Database& database, SyncRecordKind kind, ByteView body, Date now) {
  withRecordType(kind, [&]<class T>(RecordType<T>) {
    auto record = decodeCheckedRecord<T>(kind, body);
    // Both adjustments must precede the store: fetchSettings has to read the settings held here
    // before they are overwritten, and the endpoint check may mark the record deleted.
    if constexpr (std::is_same_v<T, AppSettings>) record.takeLockSettings(fetchSettings(database));
    if constexpr (std::is_same_v<T, KnownHost>) settleKnownHostEndpoint(database, record, now);
    storeRecordAsIsInDatabase(database, record);
  });
}

}  // namespace cvl
