/*
 * Builds the SQL text for new tables and added columns from the column definitions and executes
 * it. Both paths share ColumnDefinition::sql for the column text and createIndexes for the
 * indexes, which run last because an index needs its column to exist. Each statement is executed
 * separately and no transaction is opened here.
 */
#include "CVLCore/Database/TableDefinition.h"

#include "CVLCore/Database/Database.h"

namespace cvl {

namespace {

void createIndexes(Database& database, const std::string& table,
                   const std::deque<ColumnDefinition>& columns) {
  for (const auto& column : columns) {
    if (!column.isIndexed()) continue;
    database.execute("CREATE INDEX " + quotedIdentifier(table + "_on_" + column.name()) + " ON " +
                     quotedIdentifier(table) + "(" + quotedIdentifier(column.name()) + ")");
  }
}

}  // namespace

// For example, a"b becomes "a""b", so a quote inside a name cannot end the identifier.
std::string quotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Only the name is quoted; the type and the check expression enter the SQL as given.
std::string ColumnDefinition::sql() const {
  std::string text = quotedIdentifier(name_) + " " + type_;
  if (primaryKey_) text += " PRIMARY KEY";
  if (notNull_) text += " NOT NULL";
  if (default_) text += " DEFAULT " + default_->sqlLiteral();
  if (check_) text += " CHECK (" + *check_ + ")";
  return text;
}

// The reference stays valid while more columns are added, because a deque does not move its
// elements when it grows at the end.
ColumnDefinition& TableDefinition::column(std::string name, std::string type) {
  return columns_.emplace_back(std::move(name), std::move(type));
}

void TableDefinition::create(Database& database) const {
  std::string sql = "CREATE TABLE " + quotedIdentifier(name_) + " (";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns_[i].sql();
  }
  // SQLite accepts one primary key per table, so this constraint cannot be combined with a column
  // marked primaryKey().
  if (!primaryKey_.empty()) {
    sql += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < primaryKey_.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += quotedIdentifier(primaryKey_[i]);
    }
    sql += ")";
  }
  database.execute(sql + ")");
  createIndexes(database, name_, columns_);
}

ColumnDefinition& TableAlteration::add(std::string name, std::string type) {
  return columns_.emplace_back(std::move(name), std::move(type));
}

void TableAlteration::apply(Database& database) const {
  for (const auto& column : columns_) {
    // SQLite adds one column per ALTER TABLE, and refuses a PRIMARY KEY column there.
    database.execute("ALTER TABLE " + quotedIdentifier(name_) + " ADD COLUMN " + column.sql());
  }
  createIndexes(database, name_, columns_);
}

}  // namespace cvl
