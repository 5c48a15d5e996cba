#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Database/DatabaseValue.h"

namespace cvl {

class Database;

// One column of a table definition or alteration.
class ColumnDefinition {
 public:
  ColumnDefinition(std::string name, std::string type) : name_(std::move(name)), type_(std::move(type)) {}

  ColumnDefinition& notNull() {
    notNull_ = true;
    return *this;
  }
  ColumnDefinition& primaryKey() {
    primaryKey_ = true;
    return *this;
  }
  ColumnDefinition& defaults(DatabaseValue value) {
    default_ = std::move(value);
    return *this;
  }
  ColumnDefinition& check(std::string expression) {
    check_ = std::move(expression);
    return *this;
  }
  // A plain index of its own, named table + "_on_" + column.
  ColumnDefinition& indexed() {
    indexed_ = true;
    return *this;
  }

  const std::string& name() const { return name_; }
  bool isIndexed() const { return indexed_; }
  std::string sql() const;

 private:
  std::string name_;
  std::string type_;
  bool notNull_ = false;
  bool primaryKey_ = false;
  std::optional<DatabaseValue> default_;
  std::optional<std::string> check_;
  bool indexed_ = false;
};

// CREATE TABLE with its per-column indexes, built column by column.
class TableDefinition {
 public:
  explicit TableDefinition(std::string name) : name_(std::move(name)) {}

  ColumnDefinition& column(std::string name, std::string type);
  // A primary key over several columns, as a table constraint.
  void primaryKey(std::vector<std::string> columns) { primaryKey_ = std::move(columns); }
  void create(Database& database) const;

 private:
  std::string name_;
  std::deque<ColumnDefinition> columns_;
  std::vector<std::string> primaryKey_;
};

// ALTER TABLE … ADD COLUMN, one statement per column in the order added.
class TableAlteration {
 public:
  explicit TableAlteration(std::string name) : name_(std::move(name)) {}

  ColumnDefinition& add(std::string name, std::string type);
  void apply(Database& database) const;

 private:
  std::string name_;
  std::deque<ColumnDefinition> columns_;
};

// The identifier in double quotes, inner quotes doubled.
std::string quotedIdentifier(const std::string& name);

}  // namespace cvl
