#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLCore/Database/DatabaseWriter.h"

namespace cvl {

// Ordered named migrations. Migrating applies, in registration order, each migration
// the database has not recorded yet, together with its record in the bookkeeping table.
// All of them share one write transaction (one commit, so one sync of the file), each
// under a savepoint of its own: a failure undoes only the failed one and stops there,
// the ones before it stay applied.
class DatabaseMigrator {
 public:
  static constexpr const char* bookkeepingTableName = "cvl_migrations";

  void registerMigration(std::string name, std::function<void(Database&)> migrate);
  void migrate(DatabaseWriter& writer) const;
  // Migrates up to and including the named migration only.
  void migrate(DatabaseWriter& writer, std::string_view upTo) const;
  const std::vector<std::string>& migrationNames() const { return names_; }
  // The names recorded in the database, in the order they were applied.
  static std::vector<std::string> appliedMigrations(Database& database);

 private:
  void migrate(DatabaseWriter& writer, std::size_t count) const;

  std::vector<std::string> names_;
  std::vector<std::function<void(Database&)>> migrations_;
};

}  // namespace cvl
