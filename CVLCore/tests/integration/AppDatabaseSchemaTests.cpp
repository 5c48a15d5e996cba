#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Database/DatabaseQueue.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// The sqlite3 command-line shell is the oracle of what is on disk.
std::vector<std::string> sqliteLines(const std::filesystem::path& file, const std::string& sql) {
  auto result = runCommand({"sqlite3", "-readonly", "-separator", "|", file.string(), sql});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  std::vector<std::string> lines;
  std::istringstream stream(result.standardOutput);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Columns as "name|type|notnull|default|pk", from PRAGMA table_info without the cid.
std::vector<std::string> columnsOf(const std::filesystem::path& file, const std::string& table) {
  std::vector<std::string> columns;
  for (const auto& line : sqliteLines(file, "PRAGMA table_info(" + table + ")")) {
    columns.push_back(line.substr(line.find('|') + 1));
  }
  return columns;
}

std::vector<std::string> synced(std::vector<std::string> columns) {
  columns.insert(columns.begin(), "id|TEXT|1||1");
  for (const char* column : {"updatedAt|DATETIME|1||0", "version|INTEGER|1|0|0", "deletedAt|DATETIME|0||0"}) {
    columns.push_back(column);
  }
  return columns;
}

std::vector<std::string> appended(std::vector<std::string> columns, const std::vector<std::string>& more) {
  columns.insert(columns.end(), more.begin(), more.end());
  return columns;
}

const std::map<std::string, std::vector<std::string>>& expectedTables() {
  static const std::map<std::string, std::vector<std::string>> tables{
      {"tag", synced({"name|TEXT|1||0"})},
      {"hostGroup", synced({"name|TEXT|1||0", "parentID|TEXT|0||0", "username|TEXT|0||0", "port|INTEGER|0||0",
                            "identityID|TEXT|0||0", "themeName|TEXT|0||0", "jumpHostID|TEXT|0||0"})},
      {"identity",
       synced({"name|TEXT|1||0", "username|TEXT|1||0", "passwordSecretRef|TEXT|0||0", "keyID|TEXT|0||0"})},
      {"sshKey",
       appended(synced({"name|TEXT|1||0", "keyType|TEXT|1||0", "publicKey|TEXT|1||0",
                        "privateKeySecretRef|TEXT|1||0", "hasPassphrase|BOOLEAN|1||0",
                        "thisDeviceOnly|BOOLEAN|1||0"}),
                {"storage|TEXT|1|'software'|0", "userVerification|BOOLEAN|1|0|0", "certificate|TEXT|0||0"})},
      {"snippet", appended(synced({"name|TEXT|1||0", "script|TEXT|1||0", "tagIDs|TEXT|1|'[]'|0"}),
                           {"summary|TEXT|1|''|0"})},
      {"host",
       appended(synced({"label|TEXT|1||0", "address|TEXT|1||0", "port|INTEGER|0||0", "username|TEXT|0||0",
                        "groupID|TEXT|0||0", "tagIDs|TEXT|1|'[]'|0", "identityID|TEXT|0||0",
                        "themeName|TEXT|0||0", "notes|TEXT|1|''|0", "startupSnippetID|TEXT|0||0",
                        "environment|TEXT|1|'{}'|0", "osHint|TEXT|0||0"}),
                {"passwordSecretRef|TEXT|0||0", "keyID|TEXT|0||0", "allowLegacyAlgorithms|BOOLEAN|1|0|0",
                 "jumpHostIDs|TEXT|1|'[]'|0", "proxyType|TEXT|0||0", "proxyHost|TEXT|0||0",
                 "proxyPort|INTEGER|0||0", "proxyUsername|TEXT|0||0", "proxyPasswordSecretRef|TEXT|0||0",
                 "agentForwarding|BOOLEAN|1|0|0", "connectionKind|TEXT|1|'ssh'|0", "serialSettings|TEXT|0||0",
                 "moshSettings|TEXT|0||0"})},
      {"knownHost", synced({"host|TEXT|1||0", "port|INTEGER|1||0", "algorithm|TEXT|1||0",
                            "keyBase64|TEXT|1||0", "fingerprint|TEXT|1||0", "firstSeen|DATETIME|1||0"})},
      {"appSetting", synced({"appLockEnabled|BOOLEAN|1|0|0", "autoLockMinutes|INTEGER|0||0",
                             "lockOnBackground|BOOLEAN|1|1|0", "pinEnabled|BOOLEAN|1|0|0",
                             "hideFromScreenCapture|BOOLEAN|1|0|0", "defaultThemeRef|TEXT|0||0",
                             "terminalFontName|TEXT|0||0", "terminalFontSize|DOUBLE|0||0",
                             "enforceMinimumContrast|BOOLEAN|1|0|0"})},
      {"customTheme", synced({"name|TEXT|1||0", "themeJSON|TEXT|1||0"})},
      {"syncShadow",
       {"kind|TEXT|1||1", "recordID|TEXT|1||2", "syncedVersion|INTEGER|1||0", "remoteName|TEXT|1||0",
        "secretDigest|TEXT|0||0"}},
      {"syncState", {"key|TEXT|1||1", "value|TEXT|1||0"}},
      {"vaultRestore",
       {"id|INTEGER|1||1", "secretsDigest|TEXT|1||0", "stage|INTEGER|1|0|0",
        "overwriteReferences|TEXT|1|'[]'|0"}},
      {"portForward",
       synced({"hostID|TEXT|1||0", "kind|TEXT|1||0", "label|TEXT|1|''|0", "bindAddress|TEXT|1|'127.0.0.1'|0",
               "bindPort|INTEGER|1||0", "destinationHost|TEXT|0||0", "destinationPort|INTEGER|0||0",
               "autoStart|BOOLEAN|1|0|0"})},
      {"hostAuthority", synced({"marker|TEXT|1||0", "hostPatterns|TEXT|1||0", "algorithm|TEXT|1||0",
                                "keyBase64|TEXT|1||0", "fingerprint|TEXT|1||0", "comment|TEXT|1|''|0"})},
      {"cloudAccount",
       synced({"provider|TEXT|1||0", "label|TEXT|1|''|0", "credentialsSecretRef|TEXT|0||0",
               "scopes|TEXT|1|'[]'|0", "options|TEXT|1|'{}'|0", "lastRefreshAt|DATETIME|0||0"})},
      {"cloudHostLink", synced({"accountID|TEXT|1||0", "hostID|TEXT|1||0", "instanceID|TEXT|1||0",
                                "scope|TEXT|1|''|0", "region|TEXT|1|''|0", "state|TEXT|1|''|0",
                                "goneSince|DATETIME|0||0", "imported|TEXT|1|'{}'|0"})},
  };
  return tables;
}

TEST(AppDatabaseSchema, NewFileHasTheWholeSchemaInWriteAheadLogMode) {
  TemporaryDirectory directory;
  auto file = directory / "Application Support" / "CorvelSSH" / "corvelssh.sqlite";
  auto database = AppDatabase::openDatabase(file);
  ASSERT_TRUE(std::filesystem::exists(file));

  EXPECT_EQ(sqliteLines(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  for (const auto& [table, columns] : expectedTables()) EXPECT_EQ(columnsOf(file, table), columns) << table;
  auto tables =
      sqliteLines(file,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'cvl_migrations' "
                  "ORDER BY name");
  EXPECT_EQ(tables.size(), expectedTables().size());

  EXPECT_EQ(
      sqliteLines(file,
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
      (std::vector<std::string>{"cloudHostLink_on_accountID", "cloudHostLink_on_hostID",
                                "hostGroup_on_parentID", "host_on_groupID",
                                "knownHost_live_endpoint_algorithm", "portForward_on_hostID"}));
  EXPECT_EQ(
      sqliteLines(file, "SELECT sql FROM sqlite_master WHERE name = 'knownHost_live_endpoint_algorithm'"),
      (std::vector<std::string>{"CREATE UNIQUE INDEX knownHost_live_endpoint_algorithm",
                                "ON knownHost(host, port, algorithm) WHERE deletedAt IS NULL"}));
  EXPECT_EQ(sqliteLines(file,
                        "SELECT \"unique\", partial FROM pragma_index_list('knownHost') "
                        "WHERE name = 'knownHost_live_endpoint_algorithm'"),
            std::vector<std::string>{"1|1"});
  for (const auto& [table, column] :
       std::vector<std::pair<std::string, std::string>>{{"cloudHostLink", "accountID"},
                                                        {"cloudHostLink", "hostID"},
                                                        {"hostGroup", "parentID"},
                                                        {"host", "groupID"},
                                                        {"portForward", "hostID"}}) {
    auto index = table + "_on_" + column;
    EXPECT_EQ(sqliteLines(file, "SELECT \"unique\", partial FROM pragma_index_list('" + table +
                                    "') WHERE name = '" + index + "'"),
              std::vector<std::string>{"0|0"})
        << index;
    EXPECT_EQ(sqliteLines(file, "SELECT name FROM pragma_index_info('" + index + "')"),
              std::vector<std::string>{column})
        << index;
  }
  auto schema = runCommand({"sqlite3", "-readonly", file.string(), ".schema host"}).standardOutput;
  EXPECT_NE(schema.find("CHECK (port IS NULL OR (port >= 1 AND port <= 65535))"), std::string::npos)
      << schema;
  EXPECT_EQ(sqliteLines(file, "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%CHECK%'"),
            std::vector<std::string>{"1"});
  auto applied = sqliteLines(file, "SELECT identifier FROM cvl_migrations ORDER BY rowid");
  EXPECT_EQ(applied, AppDatabase::migrator().migrationNames());
}

// Only the owner reads the database and the files SQLite keeps beside it, also a database an
// earlier run left readable to others.
TEST(AppDatabaseSchema, FilesAreTheOwnersAlone) {
  TemporaryDirectory directory;
  const auto file = directory / "corvelssh.sqlite";
  const auto modeOf = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const auto previous = ::umask(022);
  {
    auto database = AppDatabase::openDatabase(file);
    Tag tag;
    tag.name = "prod";
    database.saveRecord(tag, std::chrono::system_clock::now());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path path = file.string() + suffix;
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      EXPECT_EQ(modeOf(path), ownerOnly) << path;
    }
  }
  std::filesystem::permissions(file,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  AppDatabase::openDatabase(file);
  EXPECT_EQ(modeOf(file), ownerOnly);
  ::umask(previous);
}

TEST(AppDatabaseSchema, OlderFileReceivesOnlyTheMissingMigrations) {
  TemporaryDirectory directory;
  auto file = directory / "corvelssh.sqlite";
  {
    DatabaseQueue old(file.string());
    AppDatabase::migrator().migrate(old, "v7");
    old.write([](Database& db) {
      db.execute(
          "INSERT INTO host (id, label, address, port, tagIDs, updatedAt, version, allowLegacyAlgorithms) "
          "VALUES ('6F2A1B3C-0000-4000-8000-000000000001', 'old', 'old.example', 2222, "
          "'[\"6F2A1B3C-0000-4000-8000-000000000009\"]', '2024-01-02 03:04:05.678', 7, 1)");
      db.execute(
          "INSERT INTO sshKey (id, name, keyType, publicKey, privateKeySecretRef, hasPassphrase, "
          "thisDeviceOnly, "
          "updatedAt) VALUES ('6F2A1B3C-0000-4000-8000-000000000002', 'k', 'rsa', 'ssh-rsa AAAA', 'ref', 1, "
          "0, "
          "'2024-01-02 03:04:05.678')");
    });
  }
  EXPECT_EQ(sqliteLines(file, "SELECT COUNT(*) FROM cvl_migrations"), std::vector<std::string>{"7"});

  auto database = AppDatabase::openDatabase(file);
  auto host = database.fetchRecord<SSHHost>(*UUID::fromString("6F2A1B3C-0000-4000-8000-000000000001"));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->label, "old");
  EXPECT_EQ(host->port, 2222);
  EXPECT_EQ(host->version, 7u);
  EXPECT_TRUE(host->allowLegacyAlgorithms);
  EXPECT_EQ(host->tagIDs.size(), 1u);
  EXPECT_EQ(host->connectionKind, "ssh");
  EXPECT_TRUE(host->jumpHostIDs.empty());
  EXPECT_FALSE(host->agentForwarding);
  EXPECT_FALSE(host->serialSettings);
  EXPECT_FALSE(host->moshSettings);
  auto key = database.fetchRecord<SSHKeyRecord>(*UUID::fromString("6F2A1B3C-0000-4000-8000-000000000002"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->storage, "software");
  EXPECT_FALSE(key->userVerification);
  EXPECT_FALSE(key->certificate);
  EXPECT_TRUE(key->hasPassphrase);
  EXPECT_EQ(sqliteLines(file, "SELECT COUNT(*) FROM cvl_migrations"), std::vector<std::string>{"14"});
}

TEST(AppDatabaseSchema, OpeningAgainAppliesNothing) {
  TemporaryDirectory directory;
  auto file = directory / "corvelssh.sqlite";
  SSHHost kept;
  kept.label = "kept";
  kept.address = "a";
  auto host = AppDatabase::openDatabase(file).saveRecord(kept, Date());
  auto before = sqliteLines(file, "SELECT identifier FROM cvl_migrations ORDER BY rowid");
  auto reopened = AppDatabase::openDatabase(file);
  EXPECT_EQ(sqliteLines(file, "SELECT identifier FROM cvl_migrations ORDER BY rowid"), before);
  EXPECT_EQ(reopened.fetchRecord<SSHHost>(host.id), host);
}

TEST(AppDatabaseSchema, FileThatIsNoDatabaseIsRefused) {
  TemporaryDirectory directory;
  auto file = directory.writeFile("corvelssh.sqlite", std::string(4096, 'x'));
  EXPECT_THROW(AppDatabase::openDatabase(file), DatabaseError);
  auto blocked = directory.writeFile("plain", "file");
  EXPECT_THROW(AppDatabase::openDatabase(blocked / "corvelssh.sqlite"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace cvl
