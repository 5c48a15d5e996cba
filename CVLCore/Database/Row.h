#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CVLCore/Database/DatabaseValue.h"

struct sqlite3_stmt;

namespace cvl {

// The column names of a result set, shared by all its rows.
class RowColumns {
 public:
  explicit RowColumns(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  // Index of the first column with that name (exact first, then ignoring ASCII case).
  std::optional<std::size_t> index(std::string_view name) const;

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, std::size_t> exact_;
};

// One fetched row; values are found by position or by column name. A row handed out while
// its statement steps reads the statement in place until it is copied or moved, which
// takes its values along.
class Row {
 public:
  Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values);
  // A row over the statement's current step.
  Row(std::shared_ptr<const RowColumns> columns, sqlite3_stmt* statement);
  Row(const Row& other);
  Row(Row&& other) noexcept;
  Row& operator=(const Row& other);
  Row& operator=(Row&& other) noexcept;

  std::size_t count() const { return columns_->names().size(); }
  const RowColumns& columns() const { return *columns_; }
  const std::string& columnName(std::size_t index) const { return columns_->names()[index]; }
  const DatabaseValue& operator[](std::size_t index) const;
  // The value of the named column, or nullptr when the row has no such column.
  const DatabaseValue* value(std::string_view column) const;
  // The value without a copy; valid while the row and its statement step stay.
  DatabaseValueView view(std::size_t index) const;

 private:
  // Reads every value out of the statement and lets go of it.
  void detach() const;

  std::shared_ptr<const RowColumns> columns_;
  mutable std::vector<DatabaseValue> values_;
  mutable sqlite3_stmt* statement_ = nullptr;
};

}  // namespace cvl
