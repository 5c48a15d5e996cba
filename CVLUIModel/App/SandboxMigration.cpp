/*
 * Brings a sandboxed build's data into the current folders in two independent steps: first the
 * database folder, then the preferences. The copy decides by which database files exist and cleans
 * up after a failure, so a later run can try again. The import instead records a flag in the
 * defaults and is not repeated once that is set.
 */
#include "CVLUIModel/App/SandboxMigration.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Themes/PropertyList.h"

namespace cvl {

namespace {

namespace fs = std::filesystem;

// Appended to the database file name when a failed copy is cleaned up; -wal, -shm and -journal are
// the side files SQLite keeps next to a database.
constexpr std::array companionSuffixes{"", "-wal", "-shm", "-journal"};

// Converts recursively and gives nullopt for a type without a JSON form. One such element voids
// the whole array or dictionary around it, so a preference is imported complete or not at all.
std::optional<nlohmann::json> jsonValue(const PropertyListValue& value) {
  return std::visit(
      [](const auto& item) -> std::optional<nlohmann::json> {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
          return nlohmann::json(item);
        } else if constexpr (std::is_same_v<T, PropertyListValue::Date>) {
          // A date becomes a plain number, its seconds since 2001.
          return nlohmann::json(item.secondsSince2001);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return UserDefaults::dataValue(item);
        } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
          auto array = nlohmann::json::array();
          for (const auto& element : item) {
            auto converted = jsonValue(element);
            if (!converted) return std::nullopt;
            array.push_back(std::move(*converted));
          }
          return array;
        } else if constexpr (std::is_same_v<T, PropertyListValue::Dictionary>) {
          auto object = nlohmann::json::object();
          for (const auto& [key, element] : item) {
            auto converted = jsonValue(element);
            if (!converted) return std::nullopt;
            object[key] = std::move(*converted);
          }
          return object;
        } else {
          return std::nullopt;
        }
      },
      value.value);
}

}  // namespace

SandboxMigration::Environment SandboxMigration::Environment::current() {
  const char* home = std::getenv("HOME");
  return {home ? fs::path(home) : fs::path(), [] { return AppPaths::applicationSupportDirectory(); },
          LocalShell::isSandboxed()};
}

void SandboxMigration::migrateFromSandboxContainer(const Environment& environment, UserDefaults& defaults) {
  // Checked before applicationSupport() is called, because that call may create the folder.
  if (environment.sandboxed) return;
  fs::path newFolder;
  try {
    newFolder = environment.applicationSupport();
  } catch (const std::exception&) {
    // Leaves before the import sets its flag, so the next run attempts both steps again.
    return;
  }
  const auto containerLibrary =
      environment.home / "Library" / "Containers" / AppIdentifier::bundleIdentifier() / "Data" / "Library";
  copySandboxDatabaseFolder(containerLibrary / "Application Support" / "CorvelSSH", newFolder);
  importSandboxPreferences(containerLibrary / "Preferences" / (AppIdentifier::bundleIdentifier() + ".plist"),
                           defaults);
}

void SandboxMigration::copySandboxDatabaseFolder(const fs::path& oldFolder, const fs::path& newFolder) {
  std::error_code error;
  const std::string database(AppDatabase::fileName);
  if (!fs::exists(oldFolder / database, error)) return;
  // An error here means it is unknown whether a database exists, so the copy is given up rather
  // than risk replacing one.
  if (fs::exists(newFolder / database, error) || error) return;
  auto copy = [&]() -> bool {
    fs::create_directories(newFolder, error);
    if (error) return false;
    std::vector<fs::path> names;
    // The names are gathered first, so a listing that fails midway is noticed before any item is
    // copied.
    for (fs::directory_iterator entry(oldFolder, error), end; !error && entry != end;
         entry.increment(error)) {
      names.push_back(entry->path().filename());
    }
    if (error) return false;
    for (const auto& name : names) {
      // symlink_status doesn't follow links, so a dangling link in the new folder also counts as
      // present and is removed.
      if (fs::symlink_status(newFolder / name, error).type() != fs::file_type::not_found) {
        // An item of the same name is replaced whole, not merged. This also clears what an earlier
        // failed copy left, such as a subfolder, since the cleanup below removes just the database
        // files.
        fs::remove_all(newFolder / name, error);
        if (error) return false;
      }
      fs::copy(oldFolder / name, newFolder / name, fs::copy_options::recursive, error);
      if (error) return false;
    }
    return true;
  };
  if (copy()) return;
  // A database left without its write-ahead log, or a later fresh one beside stale companions,
  // would be read wrongly: remove them all.
  for (const char* suffix : companionSuffixes) {
    // A separate error code lets each removal be tried whatever happened to the one before. No
    // earlier database is lost, as the copy starts only when the new folder has none.
    std::error_code ignored;
    fs::remove(newFolder / (database + suffix), ignored);
  }
}

void SandboxMigration::importSandboxPreferences(const fs::path& file, UserDefaults& defaults) {
  if (defaults.boolValue(flagKey)) return;
  std::ifstream input(file, std::ios::binary);
  if (input) {
    Bytes contents((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    auto list = PropertyList::read(contents);
    // A file that can't be parsed, or whose root is no dictionary, imports nothing but still
    // reaches the flag below.
    if (const auto* dictionary = list ? list->dictionary() : nullptr) {
      for (const auto& [key, value] : *dictionary) {
        // Values already set in the current defaults win over the old ones.
        if (defaults.object(key)) continue;
        if (key.starts_with("NS") || key.starts_with("Apple")) continue;
        if (auto converted = jsonValue(value)) defaults.setObject(*converted, key);
      }
    }
  }
  // Set even when the file is missing, so preferences that turn up there later are not imported.
  defaults.setObject(true, flagKey);
}

}  // namespace cvl
