#pragma once

#include <filesystem>
#include <functional>

#include "CVLCore/Preferences/UserDefaults.h"

namespace cvl {

// Moves the database folder and the preferences of a sandboxed build out of its container under
// the home folder (Library/Containers/<bundle id>/Data/Library). Reads the container, never
// writes it; no failure leaves these functions.
struct SandboxMigration {
  static constexpr std::string_view flagKey = "migratedFromSandboxContainer";

  // The home folder, the current application-support folder (created when missing; may throw)
  // and whether this process runs sandboxed.
  struct Environment {
    std::filesystem::path home;
    std::function<std::filesystem::path()> applicationSupport;
    bool sandboxed = false;

    static Environment current();
  };

  static void migrateFromSandboxContainer(const Environment& environment, UserDefaults& defaults);
  // Copies the old folder's items when it holds a database and the new one does not; after a
  // failed step no database file (nor its companions) is left in the new folder.
  static void copySandboxDatabaseFolder(const std::filesystem::path& oldFolder,
                                        const std::filesystem::path& newFolder);
  // Imports the old preferences once; keys already set and system keys (NS…, Apple…) are left.
  static void importSandboxPreferences(const std::filesystem::path& file, UserDefaults& defaults);
};

}  // namespace cvl
