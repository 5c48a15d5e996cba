#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/DatabaseError.h"
#include "CVLCore/Database/DatabaseMigrator.h"
#include "CVLCore/Database/DatabaseWriter.h"
#include "CVLCore/Database/TableDefinition.h"
#include "CVLCore/Records/AppSettings.h"
#include "CVLCore/Records/CustomTheme.h"
#include "CVLCore/Records/EffectiveHostSettings.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SyncableRecord.h"
#include "CVLCore/Sync/SyncChange.h"
#include "CVLCore/Sync/SyncLocalRecord.h"
#include "CVLCore/Sync/SyncShadow.h"
#include "CVLCore/Trust/KnownHost.h"

namespace cvl {

// A query of one record type's table: SQL with positional arguments, decoded by column name.
template <SyncableRecord T>
struct RecordRequest {
  std::string sql;
  StatementArguments arguments;

  std::vector<T> fetchAll(Database& database) const {
    std::vector<T> records;
    RowDecoder<T> decoder;
    database.forEachRow(sql, arguments, [&](Row& row) { records.push_back(decoder.decode(row)); });
    return records;
  }
  std::optional<T> fetchOne(Database& database) const {
    std::optional<T> record;
    database.forEachRow(sql, arguments, [&](Row& row) {
      if (!record) record = decodeRow<T>(row);
    });
    return record;
  }
};

// The one handle on the library database. Every public operation is one access: a read
// on a reader, or one write transaction that commits when it returns and rolls back when
// it throws. The ...InDatabase operations do the same work inside an access the caller holds.
// Copies share the same connections.
class AppDatabase {
 public:
  static constexpr std::string_view fileName = "corvelssh.sqlite";
  static constexpr std::string_view label = "CorvelSSH";
  static constexpr std::size_t maxSearchCharacters = 256;
  static constexpr std::chrono::seconds tombstoneLifetime{7776000};

  // Keeps the connections and brings the schema up to date; a failed migration throws.
  explicit AppDatabase(std::shared_ptr<DatabaseWriter> writer);

  // "corvelssh.sqlite" in the application-support folder (created when missing).
  static std::filesystem::path defaultDatabaseURL();
  // Creates the containing folders, opens the pool on the file and migrates it.
  static AppDatabase openDatabase(const std::filesystem::path& location);
  // A private in-memory database with the same schema; it vanishes with the last copy.
  static AppDatabase inMemoryDatabase();
  // For a file that `openDatabase` could not open: a handle on a `StandInDatabase` that shows the
  // file's rows as last saved where they can be read (else an empty in-memory database), refuses
  // every write with the failure, and opens the file once it can.
  static AppDatabase standingIn(const std::filesystem::path& location, std::exception_ptr failure,
                                std::chrono::milliseconds retryInterval = std::chrono::seconds(5));
  // The ordered migrations "v1" to "v13"; later migrations are registered after them here.
  static DatabaseMigrator migrator();

  DatabaseWriter& writer() const { return *writer_; }

  // --- Generic record operations ---

  // Every row of T's table, or only the live ones; no ordering.
  template <SyncableRecord T>
  static RecordRequest<T> liveRecords(bool includeDeleted = false) {
    std::string sql = "SELECT * FROM " + quotedIdentifier(std::string(T::databaseTableName));
    if (!includeDeleted) sql += " WHERE deletedAt IS NULL";
    return {std::move(sql), {}};
  }

  template <SyncableRecord T>
  std::vector<T> fetchRecords(bool includeDeleted = false) const {
    return writer_->read(
        [&](Database& database) { return liveRecords<T>(includeDeleted).fetchAll(database); });
  }

  template <SyncableRecord T>
  static std::optional<T> fetchRecordInDatabase(Database& database, const UUID& id,
                                                bool includeDeleted = false) {
    auto request = liveRecords<T>(includeDeleted);
    request.sql += includeDeleted ? " WHERE id = ?" : " AND id = ?";
    request.arguments.emplace_back(id.uuidString());
    return request.fetchOne(database);
  }

  template <SyncableRecord T>
  std::optional<T> fetchRecord(const UUID& id, bool includeDeleted = false) const {
    return writer_->read(
        [&](Database& database) { return fetchRecordInDatabase<T>(database, id, includeDeleted); });
  }

  // Raises the version past both the stored and the given one, stamps the change time,
  // writes every column (update, else insert) and returns the row as stored.
  template <SyncableRecord T>
  static T saveRecordInDatabase(Database& database, T record, Date changeTime) {
    auto table = quotedIdentifier(std::string(T::databaseTableName));
    auto idText = record.id.uuidString();
    record.version = nextVersion(database, table, idText, record.version);
    record.updatedAt = changeTime;
    storeRow(database, table, idText, encodeRow(record));
    return fetchRecordInDatabase<T>(database, record.id, true).value_or(record);
  }

  template <SyncableRecord T>
  T saveRecord(T record, Date changeTime) const {
    return writer_->write(
        [&](Database& database) { return saveRecordInDatabase(database, std::move(record), changeTime); });
  }

  // Writes every column as the record has it (update, else insert): version, change time and
  // deletion mark are kept.
  template <SyncableRecord T>
  static void storeRecordAsIsInDatabase(Database& database, const T& record) {
    storeRow(database, quotedIdentifier(std::string(T::databaseTableName)), record.id.uuidString(),
             encodeRow(record));
  }

  // Two live known hosts of one endpoint and algorithm cannot coexist: of an arriving live
  // record and a live local one, the one whose id text sorts first stays live. The arriving
  // record becomes a tombstone dated `now` with its version raised, or the local one is
  // soft-deleted.
  static void settleKnownHostEndpoint(Database& database, KnownHost& record, Date now);

  // Soft-deletes the live record; false when there is none.
  template <SyncableRecord T>
  static bool softDeleteRecordInDatabase(Database& database, const UUID& id, Date deletionTime) {
    auto record = fetchRecordInDatabase<T>(database, id);
    if (!record) return false;
    record->deletedAt = deletionTime;
    saveRecordInDatabase(database, std::move(*record), deletionTime);
    return true;
  }

  template <SyncableRecord T>
  bool softDeleteRecord(const UUID& id, Date deletionTime) const {
    return writer_->write(
        [&](Database& database) { return softDeleteRecordInDatabase<T>(database, id, deletionTime); });
  }

  // Runs the fetch in a read now and after every commit that touched a table it read.
  template <class Value>
  std::unique_ptr<DatabaseObservation> observeFetch(
      std::function<Value(Database&)> fetch, std::shared_ptr<Executor> executor,
      std::function<void(Value)> onChange, std::function<void(std::exception_ptr)> onError = {}) const {
    return writer_->observe<Value>(std::move(fetch), std::move(executor), std::move(onChange),
                                   std::move(onError));
  }

  // The live records of T, then again after every commit that changed T's table.
  template <SyncableRecord T>
  std::unique_ptr<DatabaseObservation> observeRecords(
      std::shared_ptr<Executor> executor, std::function<void(std::vector<T>)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const {
    return observeFetch<std::vector<T>>(
        [](Database& database) { return liveRecords<T>().fetchAll(database); }, std::move(executor),
        std::move(onChange), std::move(onError));
  }

  // Deletes the tombstones older than 90 days from every synced table but the settings.
  std::int64_t purgeTombstones(Date now) const;

  // --- Host lists, group tree and search ---

  std::vector<SSHHost> hostsInGroup(const std::optional<UUID>& groupID) const;
  std::vector<HostGroup> childGroups(const std::optional<UUID>& parentID) const;
  std::unique_ptr<DatabaseObservation> observeHostsInGroup(
      const std::optional<UUID>& groupID, std::shared_ptr<Executor> executor,
      std::function<void(std::vector<SSHHost>)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const;
  std::unique_ptr<DatabaseObservation> observeChildGroups(
      const std::optional<UUID>& parentID, std::shared_ptr<Executor> executor,
      std::function<void(std::vector<HostGroup>)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const;
  // Moves the group's hosts and subgroups up to its parent, then soft-deletes it.
  bool deleteGroup(const UUID& groupID, Date deletionTime) const;

  // Live hosts whose label, address or live tag name contains the text, by label.
  std::vector<SSHHost> searchHosts(std::string_view text) const;
  std::unique_ptr<DatabaseObservation> observeHostSearch(
      std::string_view text, std::shared_ptr<Executor> executor,
      std::function<void(std::vector<SSHHost>)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const;
  // A backslash before every backslash, percent sign and underscore.
  static std::string escapeLikePattern(std::string_view text);

  // --- Known hosts ---

  // Live rows of exactly this host and port, by algorithm.
  static std::vector<KnownHost> knownHostRows(Database& database, std::string_view host, std::int64_t port);
  // The rows for the host lowercased and freed of brackets and spaces at its ends.
  std::vector<KnownHost> knownHostsForEndpoint(std::string_view host, std::int64_t port) const;
  HostKeyCheck checkKnownHost(const PresentedHostKey& key) const;
  // Trust on first use; the check is repeated inside the write.
  KnownHost trustHostKey(const PresentedHostKey& key, Date time) const;
  // Replaces every stored key of the endpoint, when its rows are still those the user saw.
  KnownHost replaceHostKey(const PresentedHostKey& key, const std::set<UUID>& expectedIDs, Date time) const;

  // --- Effective settings ---

  std::optional<EffectiveHostSettings> effectiveSettings(const UUID& hostID) const;
  static std::optional<EffectiveHostSettings> effectiveSettingsInDatabase(Database& database,
                                                                          const UUID& hostID);
  // True when the parent is the group itself, lies below it, or its chain is too long.
  bool wouldCreateGroupCycle(const std::optional<UUID>& parentID, const UUID& groupID) const;

  // --- Custom themes ---

  CustomTheme saveCustomTheme(const CustomTheme& theme, Date date) const;
  // Clears every live reference to the theme, then soft-deletes it, in one write.
  bool deleteCustomTheme(const UUID& themeID, Date date) const;

  // --- Settings ---

  AppSettings loadSettings() const;
  // The live settings row, else the defaults; never writes.
  static AppSettings fetchSettings(Database& database);
  AppSettings saveSettings(const AppSettings& settings, Date now) const;
  static AppSettings saveSettingsInDatabase(Database& database, const AppSettings& settings, Date now);
  std::unique_ptr<DatabaseObservation> observeSettings(
      std::shared_ptr<Executor> executor, std::function<void(AppSettings)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const;

  // --- Port forwards ---

  // The host's live rules by label (NOCASE), then bind port.
  std::vector<PortForwardRule> portForwardRules(const UUID& hostID) const;

  // --- Sync bookkeeping ---

  // How many records wait to be sent, and the sum of their versions.
  struct PendingSyncFingerprint {
    std::int64_t count = 0;
    std::int64_t versionSum = 0;
    bool operator==(const PendingSyncFingerprint&) const = default;
  };

  // The value stored under the key in "syncState", or none.
  std::optional<std::string> syncStateValue(std::string_view key) const;
  // Stores the value, or deletes the key without one.
  void setSyncStateValue(const std::optional<std::string>& value, std::string_view key) const;
  // Stores every key's value in one write.
  void setSyncStateValues(const std::vector<std::pair<std::string_view, std::string>>& values) const;
  // Deletes every shadow and every sync-state key not kept.
  void resetSyncState(const std::set<std::string>& keeping) const;
  // Every shadow row, in no particular order.
  std::vector<SyncShadow> syncShadows() const;
  // Every synced record with its shadow, tombstones included and Secure Enclave keys left out,
  // kind by kind in sync order and each kind in fetch order. With pendingOnly, records whose
  // shadow holds their version come without a body.
  std::vector<SyncLocalRecord> localSyncRecords(SyncRecordBodies bodies = SyncRecordBodies::all) const;
  // Saves the record again (tombstones too), so its version leaves its shadow behind; false
  // when no row has the id.
  bool bumpRecordVersion(SyncRecordKind kind, const UUID& id, Date date) const;
  PendingSyncFingerprint pendingSyncFingerprint() const;
  static PendingSyncFingerprint pendingSyncFingerprintInDatabase(Database& database);
  // The fingerprint now and after every commit that changes it; equal values in a row are
  // delivered once.
  std::unique_ptr<DatabaseObservation> observePendingSyncFingerprint(
      std::shared_ptr<Executor> executor, std::function<void(PendingSyncFingerprint)> onChange,
      std::function<void(std::exception_ptr)> onError = {}) const;
  // Applies the changes in order in one write; the first failure rolls every one of them back.
  // Received records keep their version, change time and deletion mark; `now` dates the
  // tombstone that settles two live known hosts of one endpoint and algorithm.
  void applySyncChanges(const std::vector<SyncChange>& changes, Date now) const;
  // One of those changes inside a write the caller holds.
  static void applySyncChange(Database& database, const SyncChange& change, Date now);

 private:
  struct Migrated {};
  // Keeps connections whose schema is already current.
  AppDatabase(std::shared_ptr<DatabaseWriter> writer, Migrated) : writer_(std::move(writer)) {}

  static std::uint64_t nextVersion(Database& database, const std::string& table, const std::string& idText,
                                   std::uint64_t givenVersion);
  static void storeRow(Database& database, const std::string& table, const std::string& idText,
                       const RowColumnValues& columns);
  static void storeReceivedRecord(Database& database, SyncRecordKind kind, ByteView body, Date now);

  std::shared_ptr<DatabaseWriter> writer_;
};

}  // namespace cvl
