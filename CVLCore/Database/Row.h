#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CVLCore/Database/DatabaseValue.h"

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

// One fetched row; values are found by position or by column name.
class Row {
 public:
  Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  std::size_t count() const { return values_.size(); }
  const RowColumns& columns() const { return *columns_; }
  const std::string& columnName(std::size_t index) const { return columns_->names()[index]; }
  const DatabaseValue& operator[](std::size_t index) const { return values_[index]; }
  // The value of the named column, or nullptr when the row has no such column.
  const DatabaseValue* value(std::string_view column) const;

 private:
  std::shared_ptr<const RowColumns> columns_;
  std::vector<DatabaseValue> values_;
};

}  // namespace cvl
