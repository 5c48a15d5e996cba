/*
 * Turns a list of named steps into one database write. The two public overloads only work out how
 * many leading entries of the list to consider; the private one walks them inside a single writer
 * access, skips names already recorded and runs the rest. A failure is kept in a local exception
 * pointer instead of thrown through the writer, so the steps before it can commit, and is rethrown
 * once the write has ended.
 */
#include "CVLCore/Database/DatabaseMigrator.h"

#include <algorithm>
#include <exception>

#include "CVLCore/Database/DatabaseError.h"

namespace cvl {

namespace {

void createBookkeepingTable(Database& database) {
  database.execute(std::string("CREATE TABLE IF NOT EXISTS ") + DatabaseMigrator::bookkeepingTableName +
                   " (identifier TEXT NOT NULL PRIMARY KEY)");
}

}  // namespace

void DatabaseMigrator::registerMigration(std::string name, std::function<void(Database&)> migrate) {
  // A name is the key both in the bookkeeping table and in the upTo lookup, so it must be unique.
  // The check comes before either push, since names_[i] and migrations_[i] must describe the same
  // migration.
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
    throw DatabaseError::misuse("migration registered twice: " + name);
  }
  names_.push_back(std::move(name));
  migrations_.push_back(std::move(migrate));
}

std::vector<std::string> DatabaseMigrator::appliedMigrations(Database& database) {
  std::vector<std::string> names;
  // A database that was never migrated has no table to select from; it yields an empty list, and
  // nothing is created by asking.
  if (!database.fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                         {bookkeepingTableName})) {
    return names;
  }
  for (const auto& row :
       database.fetchAll(std::string("SELECT identifier FROM ") + bookkeepingTableName + " ORDER BY rowid")) {
    names.push_back(*row[0].text());
  }
  return names;
}

void DatabaseMigrator::migrate(DatabaseWriter& writer) const { migrate(writer, names_.size()); }

void DatabaseMigrator::migrate(DatabaseWriter& writer, std::string_view upTo) const {
  auto found = std::find(names_.begin(), names_.end(), upTo);
  if (found == names_.end()) throw DatabaseError::misuse("no migration named " + std::string(upTo));
  // Turns an index into a count: the third name has index 2, so three migrations are considered.
  migrate(writer, static_cast<std::size_t>(found - names_.begin()) + 1);
}

void DatabaseMigrator::migrate(DatabaseWriter& writer, std::size_t count) const {
  std::exception_ptr failure;
  const auto applyPending = [&](Database& database) {
    createBookkeepingTable(database);
    const auto applied = appliedMigrations(database);
    for (std::size_t i = 0; i < count; ++i) {
      // Matching goes by name, not position, so a migration registered between two applied ones
      // still runs.
      if (std::find(applied.begin(), applied.end(), names_[i]) != applied.end()) continue;
      database.execute("SAVEPOINT cvl_migration");
      try {
        migrations_[i](database);
        database.execute(std::string("INSERT INTO ") + bookkeepingTableName + " (identifier) VALUES (?)",
                         {names_[i]});
        database.execute("RELEASE cvl_migration");
      } catch (...) {
        failure = std::current_exception();
        // Where SQLite already undid the whole transaction, the failure itself is thrown.
        if (!database.isInsideTransaction()) std::rethrow_exception(failure);
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it. The
        // plain return lets the writer commit what came before.
        database.execute("ROLLBACK TO cvl_migration");
        database.execute("RELEASE cvl_migration");
        return;
      }
    }
  };
  try {
    writer.write(applyPending);
  } catch (...) {
    // The migration's own error takes precedence over whatever the writer threw while finishing.
    if (failure) std::rethrow_exception(failure);
    throw;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cvl
