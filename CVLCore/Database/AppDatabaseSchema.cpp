/*
 * Builds the database schema as a series of named steps, which AppDatabase::migrator hands out in
 * order. The first step creates the base tables, and later ones add columns or tables to what
 * earlier steps left behind. Tables of synced records go through SyncedTable, which gives them the
 * id, updatedAt, version and deletedAt columns that the generic record operations rely on. Tables
 * for local bookkeeping use TableDefinition directly and lack those columns.
 */
#include "CVLCore/Database/AppDatabase.h"

namespace cvl {

namespace {

// The index covers live rows only, so an endpoint may have one live key per algorithm beside any
// number of tombstones. A second live row for the same host, port and algorithm fails to insert
// until the first is marked deleted.
constexpr const char* knownHostLiveEndpointIndex =
    "CREATE UNIQUE INDEX knownHost_live_endpoint_algorithm\n"
    "ON knownHost(host, port, algorithm) WHERE deletedAt IS NULL";

// A table of synced records: the id first, then the caller's columns, then the sync columns.
class SyncedTable {
 public:
  explicit SyncedTable(std::string name) : table_(std::move(name)) {
    table_.column("id", "TEXT").notNull().primaryKey();
  }

  // Returns the new column's definition so that callers can chain constraints onto it. All columns
  // must be declared before create, which adds the sync columns and runs the statement.
  ColumnDefinition& column(std::string name, std::string type) {
    return table_.column(std::move(name), std::move(type));
  }

  // Call this once, at the end, as it appends to the definition. The version default of 0 lies
  // below what a normal save writes, which is at least 1. updatedAt has no default, so each insert
  // must supply it.
  void create(Database& database) {
    table_.column("updatedAt", "DATETIME").notNull();
    table_.column("version", "INTEGER").notNull().defaults(0);
    table_.column("deletedAt", "DATETIME");
    table_.create(database);
  }

 private:
  TableDefinition table_;
};

// Names are not unique here: two tags may share one and differ only by id.
void createTag(Database& database) {
  SyncedTable table("tag");
  table.column("name", "TEXT").notNull();
  table.create(database);
}

void createHostGroup(Database& database) {
  SyncedTable table("hostGroup");
  table.column("name", "TEXT").notNull();
  // Indexed because the group tree is read by parent. It is no foreign key, so SQLite does not
  // stop a parent from disappearing; deleteGroup moves the children itself.
  table.column("parentID", "TEXT").indexed();
  table.column("username", "TEXT");
  table.column("port", "INTEGER");
  table.column("identityID", "TEXT");
  table.column("themeName", "TEXT");
  table.column("jumpHostID", "TEXT");
  table.create(database);
}

void createIdentity(Database& database) {
  SyncedTable table("identity");
  table.column("name", "TEXT").notNull();
  table.column("username", "TEXT").notNull();
  table.column("passwordSecretRef", "TEXT");
  table.column("keyID", "TEXT");
  table.create(database);
}

void createSSHKey(Database& database) {
  SyncedTable table("sshKey");
  table.column("name", "TEXT").notNull();
  table.column("keyType", "TEXT").notNull();
  table.column("publicKey", "TEXT").notNull();
  table.column("privateKeySecretRef", "TEXT").notNull();
  table.column("hasPassphrase", "BOOLEAN").notNull();
  table.column("thisDeviceOnly", "BOOLEAN").notNull();
  table.create(database);
}

void createSnippet(Database& database) {
  SyncedTable table("snippet");
  table.column("name", "TEXT").notNull();
  table.column("script", "TEXT").notNull();
  // The default is an empty JSON array kept as text.
  table.column("tagIDs", "TEXT").notNull().defaults("[]");
  table.create(database);
}

void createHost(Database& database) {
  SyncedTable table("host");
  table.column("label", "TEXT").notNull();
  table.column("address", "TEXT").notNull();
  // Null is allowed and means that the host has no port of its own; otherwise 1 and 65535 are the
  // outermost accepted values, and 0 or 65536 makes the write fail.
  table.column("port", "INTEGER").check("port IS NULL OR (port >= 1 AND port <= 65535)");
  table.column("username", "TEXT");
  table.column("groupID", "TEXT").indexed();
  // The host search unpacks this text with json_each, so it must hold valid JSON; malformed text
  // would make that query fail. Ids of deleted tags may remain in it, because the search joins
  // them to live tags.
  table.column("tagIDs", "TEXT").notNull().defaults("[]");
  table.column("identityID", "TEXT");
  table.column("themeName", "TEXT");
  table.column("notes", "TEXT").notNull().defaults("");
  table.column("startupSnippetID", "TEXT");
  table.column("environment", "TEXT").notNull().defaults("{}");
  table.column("osHint", "TEXT");
  table.create(database);
}

void createKnownHost(Database& database) {
  SyncedTable table("knownHost");
  table.column("host", "TEXT").notNull();
  table.column("port", "INTEGER").notNull();
  table.column("algorithm", "TEXT").notNull();
  table.column("keyBase64", "TEXT").notNull();
  table.column("fingerprint", "TEXT").notNull();
  table.column("firstSeen", "DATETIME").notNull();
  table.create(database);
}

void migrateV1(Database& database) {
  createTag(database);
  createHostGroup(database);
  createIdentity(database);
  createSSHKey(database);
  createSnippet(database);
  createHost(database);
  createKnownHost(database);
  // The index can be created only once the knownHost table exists.
  database.execute(knownHostLiveEndpointIndex);
}

// Added columns land after deletedAt, behind the sync columns, so the position of a column differs
// from its place in the record. Rows should be read by column name.
void migrateV2(Database& database) {
  TableAlteration host("host");
  host.add("passwordSecretRef", "TEXT");
  host.add("keyID", "TEXT");
  host.apply(database);
}

void migrateV3(Database& database) {
  TableAlteration host("host");
  // SQLite refuses to add a NOT NULL column without a non-null default, since existing rows need a
  // value. The same holds for every such column in the later steps.
  host.add("allowLegacyAlgorithms", "BOOLEAN").notNull().defaults(false);
  host.apply(database);
}

// The columns without NOT NULL can stay unset, which stays distinct from a stored zero or empty
// text. The table is made for any number of rows; the single one comes from the fixed id used when
// saving.
void migrateV4(Database& database) {
  SyncedTable table("appSetting");
  table.column("appLockEnabled", "BOOLEAN").notNull().defaults(false);
  table.column("autoLockMinutes", "INTEGER");
  table.column("lockOnBackground", "BOOLEAN").notNull().defaults(true);
  table.column("pinEnabled", "BOOLEAN").notNull().defaults(false);
  table.column("hideFromScreenCapture", "BOOLEAN").notNull().defaults(false);
  table.column("defaultThemeRef", "TEXT");
  table.column("terminalFontName", "TEXT");
  table.column("terminalFontSize", "DOUBLE");
  table.column("enforceMinimumContrast", "BOOLEAN").notNull().defaults(false);
  table.create(database);
}

void migrateV5(Database& database) {
  SyncedTable table("customTheme");
  table.column("name", "TEXT").notNull();
  table.column("themeJSON", "TEXT").notNull();
  table.create(database);
}

// Neither table is a synced one: they have no version or deletion mark, and their rows are simply
// removed when no longer wanted.
void migrateV6(Database& database) {
  TableDefinition shadow("syncShadow");
  shadow.column("kind", "TEXT").notNull();
  shadow.column("recordID", "TEXT").notNull();
  // Holds a record version for comparison with the record's own row: if the shadow has 4 and the
  // record has been saved as 5, the record is waiting to be sent.
  shadow.column("syncedVersion", "INTEGER").notNull();
  shadow.column("remoteName", "TEXT").notNull();
  shadow.column("secretDigest", "TEXT");
  // The key spans both columns, so the same id may occur once under each kind.
  shadow.primaryKey({"kind", "recordID"});
  shadow.create(database);
  TableDefinition state("syncState");
  state.column("key", "TEXT").notNull().primaryKey();
  state.column("value", "TEXT").notNull();
  state.create(database);
}

void migrateV7(Database& database) {
  TableAlteration snippet("snippet");
  // Snippets that already exist get an empty summary instead of null, so reading them needs no
  // special case.
  snippet.add("summary", "TEXT").notNull().defaults("");
  snippet.apply(database);
}

// Changes host and creates portForward in one step. Existing hosts start with an empty jump list,
// no proxy and agent forwarding off.
void migrateV8(Database& database) {
  TableAlteration host("host");
  host.add("jumpHostIDs", "TEXT").notNull().defaults("[]");
  host.add("proxyType", "TEXT");
  host.add("proxyHost", "TEXT");
  host.add("proxyPort", "INTEGER");
  host.add("proxyUsername", "TEXT");
  host.add("proxyPasswordSecretRef", "TEXT");
  host.add("agentForwarding", "BOOLEAN").notNull().defaults(false);
  host.apply(database);
  SyncedTable table("portForward");
  // portForwardRules selects by this column, hence the index. No foreign key ties a rule to its
  // host, so deleting a host row leaves its rules in place.
  table.column("hostID", "TEXT").notNull().indexed();
  table.column("kind", "TEXT").notNull();
  table.column("label", "TEXT").notNull().defaults("");
  // The default is the loopback address, so a rule inserted without an address is not bound to
  // outside interfaces.
  table.column("bindAddress", "TEXT").notNull().defaults("127.0.0.1");
  table.column("bindPort", "INTEGER").notNull();
  table.column("destinationHost", "TEXT");
  table.column("destinationPort", "INTEGER");
  table.column("autoStart", "BOOLEAN").notNull().defaults(false);
  table.create(database);
}

void migrateV9(Database& database) {
  TableAlteration host("host");
  // Hosts stored before this step all become "ssh", while serialSettings stays null for them.
  host.add("connectionKind", "TEXT").notNull().defaults("ssh");
  host.add("serialSettings", "TEXT");
  host.apply(database);
}

void migrateV10(Database& database) {
  TableAlteration key("sshKey");
  // Keys that exist already are marked "software" with user verification off.
  key.add("storage", "TEXT").notNull().defaults("software");
  key.add("userVerification", "BOOLEAN").notNull().defaults(false);
  key.apply(database);
}

void migrateV11(Database& database) {
  TableAlteration key("sshKey");
  key.add("certificate", "TEXT");
  key.apply(database);
  SyncedTable table("hostAuthority");
  table.column("marker", "TEXT").notNull();
  table.column("hostPatterns", "TEXT").notNull();
  table.column("algorithm", "TEXT").notNull();
  table.column("keyBase64", "TEXT").notNull();
  table.column("fingerprint", "TEXT").notNull();
  table.column("comment", "TEXT").notNull().defaults("");
  table.create(database);
}

// Creates the account table and the table linking accounts to hosts. Both link columns are
// indexed, so links can be found from either side. Neither column is unique, so the schema accepts
// several links for one host.
void migrateV12(Database& database) {
  SyncedTable account("cloudAccount");
  account.column("provider", "TEXT").notNull();
  account.column("label", "TEXT").notNull().defaults("");
  account.column("credentialsSecretRef", "TEXT");
  account.column("scopes", "TEXT").notNull().defaults("[]");
  account.column("options", "TEXT").notNull().defaults("{}");
  account.column("lastRefreshAt", "DATETIME");
  account.create(database);
  SyncedTable link("cloudHostLink");
  link.column("accountID", "TEXT").notNull().indexed();
  link.column("hostID", "TEXT").notNull().indexed();
  link.column("instanceID", "TEXT").notNull();
  link.column("scope", "TEXT").notNull().defaults("");
  link.column("region", "TEXT").notNull().defaults("");
  link.column("state", "TEXT").notNull().defaults("");
  link.column("goneSince", "DATETIME");
  link.column("imported", "TEXT").notNull().defaults("{}");
  link.create(database);
}

void migrateV13(Database& database) {
  TableAlteration host("host");
  // Nullable and without a default, so hosts stored earlier simply have no value here.
  host.add("moshSettings", "TEXT");
  host.apply(database);
}

// At most one row: a restore whose secrets are parked in the secret store and not yet all written.
void migrateV14(Database& database) {
  TableDefinition restore("vaultRestore");
  restore.column("id", "INTEGER").notNull().primaryKey();
  restore.column("secretsDigest", "TEXT").notNull();
  // 0: secrets parked, 1: records committed, 2: secrets written.
  restore.column("stage", "INTEGER").notNull().defaults(0);
  restore.column("overwriteReferences", "TEXT").notNull().defaults("[]");
  restore.create(database);
}

}  // namespace

// Returns a newly built list on each call; the constructor runs it, and standingIn reads only its
// names. The order is binding, because steps build on each other: v2 alters the host table from
// v1, and v11 alters sshKey after v10. A further change to the schema belongs in a new step at the
// end, since editing an earlier one would not reach databases that have already run it.
DatabaseMigrator AppDatabase::migrator() {
  DatabaseMigrator migrator;
  migrator.registerMigration("v1", migrateV1);
  migrator.registerMigration("v2", migrateV2);
  migrator.registerMigration("v3", migrateV3);
  migrator.registerMigration("v4", migrateV4);
  migrator.registerMigration("v5", migrateV5);
  migrator.registerMigration("v6", migrateV6);
  migrator.registerMigration("v7", migrateV7);
  migrator.registerMigration("v8", migrateV8);
  migrator.registerMigration("v9", migrateV9);
  migrator.registerMigration("v10", migrateV10);
  migrator.registerMigration("v11", migrateV11);
  migrator.registerMigration("v12", migrateV12);
  migrator.registerMigration("v13", migrateV13);
  migrator.registerMigration("v14", migrateV14);
  return migrator;
}

}  // namespace cvl
