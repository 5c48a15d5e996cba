/*
 * Checks the move of the app's data out of its macOS sandbox container into the ordinary data
 * folder. Tests build a fake home inside a temporary folder, put files and a property list on the
 * container side, run the migration, and then look at the new folder and at a UserDefaults kept in
 * a JSON file beside it. Two tests call the folder copy directly because they concern the database
 * alone; the preferences import and its run-once flag are seen through the full migration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/App/SandboxMigration.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

class SandboxMigrationTest : public testing::Test {
 protected:
  fs::path containerLibrary() const {
    return folder / "home" / "Library" / "Containers" / AppIdentifier::bundleIdentifier() / "Data" /
           "Library";
  }
  fs::path oldFolder() const { return containerLibrary() / "Application Support" / "CorvelSSH"; }
  fs::path newFolder() const { return folder / "data" / "CorvelSSH"; }
  // The data folder is given as a callback that captures this fixture, so an environment must not
  // outlive the test that made it.
  SandboxMigration::Environment environment(bool sandboxed = false) const {
    return {folder / "home", [this] { return newFolder(); }, sandboxed};
  }
  // The entries go into the dict as raw XML without escaping, so callers must pass well-formed key
  // and value elements.
  void writePreferences(const std::string& entries) const {
    folder.writeFile(containerLibrary() / "Preferences" / (AppIdentifier::bundleIdentifier() + ".plist"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
                         "</dict></plist>\n");
  }

  TemporaryDirectory folder;
  // Its path is built from folder, so folder has to be declared first: members are initialised in
  // declaration order.
  UserDefaults defaults{folder / "preferences.json"};
};

// Even the flag stays unset, so this run does not use up the one import that a later run outside
// the sandbox may make.
TEST_F(SandboxMigrationTest, SandboxedProcessTouchesNothing) {
  folder.writeFile(oldFolder() / "corvelssh.sqlite", "old");
  writePreferences("<key>theme</key><string>x</string>");
  SandboxMigration::migrateFromSandboxContainer(environment(true), defaults);
  EXPECT_FALSE(fs::exists(newFolder()));
  EXPECT_FALSE(defaults.object("theme"));
  EXPECT_FALSE(defaults.object(SandboxMigration::flagKey));
}

// The new folder holds a history file but no database, so the copy goes ahead and "newer" gives
// way to "[]". The log in a subfolder shows that the copy descends into directories.
TEST_F(SandboxMigrationTest, CopiesTheWholeFolderAndReplacesItemsOfTheSameName) {
  folder.writeFile(oldFolder() / "corvelssh.sqlite", "old database");
  folder.writeFile(oldFolder() / "command-history.json", "[]");
  folder.writeFile(oldFolder() / "logs" / "one.log", "log");
  folder.writeFile(newFolder() / "command-history.json", "newer");
  SandboxMigration::migrateFromSandboxContainer(environment(), defaults);
  EXPECT_EQ(readTextFile(newFolder() / "corvelssh.sqlite"), "old database");
  EXPECT_EQ(readTextFile(newFolder() / "command-history.json"), "[]");
  EXPECT_EQ(readTextFile(newFolder() / "logs" / "one.log"), "log");
  EXPECT_TRUE(fs::exists(oldFolder() / "corvelssh.sqlite")) << "the container is never changed";
}

TEST_F(SandboxMigrationTest, NeverOverwritesAnExistingDatabase) {
  folder.writeFile(oldFolder() / "corvelssh.sqlite", "old");
  folder.writeFile(newFolder() / "corvelssh.sqlite", "current");
  SandboxMigration::copySandboxDatabaseFolder(oldFolder(), newFolder());
  EXPECT_EQ(readTextFile(newFolder() / "corvelssh.sqlite"), "current");
}

// SQLite ties the -wal, -shm and -journal files to a database by name, so leftovers could be
// applied to a different database created there later. A partial database would also stand in the
// way of another attempt, since an existing one is not overwritten.
TEST_F(SandboxMigrationTest, AFailedCopyLeavesNoDatabaseNorCompanions) {
  for (const char* name : {"corvelssh.sqlite", "corvelssh.sqlite-wal", "corvelssh.sqlite-shm"}) {
    folder.writeFile(oldFolder() / name, name);
  }
  // A named pipe cannot be copied, so the copy fails whatever the listing order.
  ASSERT_EQ(::mkfifo((oldFolder() / "pipe").c_str(), 0600), 0);
  // This companion is in the target before the copy starts and has no counterpart in the
  // container, yet it must go as well.
  folder.writeFile(newFolder() / "corvelssh.sqlite-journal", "stale");
  SandboxMigration::copySandboxDatabaseFolder(oldFolder(), newFolder());
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(fs::exists(newFolder() / (std::string("corvelssh.sqlite") + suffix))) << suffix;
  }
}

// A key that already has a value keeps it, so "kept" stays "mine". The window frame and language
// entries belong to the system and are left behind, while strings, integers and booleans keep
// their types.
TEST_F(SandboxMigrationTest, ImportsPreferencesOnceKeepingCurrentAndSystemKeys) {
  defaults.setObject("mine", "kept");
  writePreferences(
      "<key>kept</key><string>old</string><key>sync.provider</key><string>folder</string>"
      "<key>NSWindow Frame</key><string>1 2 3 4</string><key>AppleLanguages</key><array><string>en</string>"
      "</array><key>count</key><integer>3</integer><key>flag</key><true/>");
  SandboxMigration::migrateFromSandboxContainer(environment(), defaults);
  EXPECT_EQ(defaults.object("kept"), nlohmann::json("mine"));
  EXPECT_EQ(defaults.object("sync.provider"), nlohmann::json("folder"));
  EXPECT_EQ(defaults.object("count"), nlohmann::json(3));
  EXPECT_TRUE(defaults.boolValue("flag"));
  EXPECT_FALSE(defaults.object("NSWindow Frame"));
  EXPECT_FALSE(defaults.object("AppleLanguages"));
  EXPECT_TRUE(defaults.boolValue(SandboxMigration::flagKey));

  // Reloaded from its file, the import holds; a later file is never imported.
  writePreferences("<key>late</key><string>x</string>");
  UserDefaults reloaded(folder / "preferences.json");
  SandboxMigration::migrateFromSandboxContainer(environment(), reloaded);
  EXPECT_EQ(reloaded.object("sync.provider"), nlohmann::json("folder"));
  EXPECT_FALSE(reloaded.object("late"));
}

// With no container at all the flag is still set, so a property list that appears afterwards is
// not imported.
TEST_F(SandboxMigrationTest, MissingPreferencesStillSetTheFlag) {
  SandboxMigration::migrateFromSandboxContainer(environment(), defaults);
  EXPECT_TRUE(defaults.boolValue(SandboxMigration::flagKey));
}

}  // namespace
}  // namespace cvl
