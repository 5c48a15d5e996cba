/*
 * Gives access to a result row that starts out borrowing the current row of a SQLite statement and
 * copies it only when needed. view() reads straight from the statement; indexing, copying, moving
 * and assigning first call detach(), which copies all columns into values_ and lets go of the
 * statement. A borrowing row must therefore be detached before its statement is stepped, reset or
 * finalized.
 */
#include "CVLCore/Database/Row.h"

#include <sqlite3.h>
#include <strings.h>

namespace cvl {

RowColumns::RowColumns(std::vector<std::string> names) : names_(std::move(names)) {
  // emplace keeps the first entry for a repeated name: with id, name, id the lookup of id gives 0.
  for (std::size_t i = 0; i < names_.size(); ++i) exact_.emplace(names_[i], i);
}

std::optional<std::size_t> RowColumns::index(std::string_view name) const {
  if (auto found = exact_.find(name); found != exact_.end()) return found->second;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Sizes are compared first because the view need not end in a null character, and so that a
    // prefix does not match.
    if (names_[i].size() == name.size() && strncasecmp(names_[i].data(), name.data(), name.size()) == 0) {
      return i;
    }
  }
  return std::nullopt;
}

namespace {

DatabaseValueView columnView(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return DatabaseValueView(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return DatabaseValueView(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count belongs to the UTF-8 form. Passing
      // the length keeps embedded null characters.
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return DatabaseValueView(
          std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for an empty blob; the size is then 0 and the view is empty.
      auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      return DatabaseValueView(
          ByteView(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    default:
      return DatabaseValueView();
  }
}

DatabaseValue ownedValue(const DatabaseValueView& view) {
  if (auto value = view.integer()) return DatabaseValue(static_cast<long long>(*value));
  if (auto value = view.real()) return DatabaseValue(*value);
  if (auto value = view.text()) return DatabaseValue(*value);
  if (auto value = view.blob()) return DatabaseValue(Bytes(value->begin(), value->end()));
  return DatabaseValue();
}

}  // namespace

Row::Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

Row::Row(std::shared_ptr<const RowColumns> columns, sqlite3_stmt* statement)
    : columns_(std::move(columns)), statement_(statement) {}

Row::Row(const Row& other) : columns_(other.columns_) {
  // The source is detached first, so that both rows own their values and neither depends on the
  // statement.
  other.detach();
  values_ = other.values_;
}

Row::Row(Row&& other) noexcept : columns_(other.columns_) {
  // columns_ is copied, not moved, so the source still has its column names after giving up its
  // values.
  other.detach();
  values_ = std::move(other.values_);
}

Row& Row::operator=(const Row& other) {
  if (this != &other) {
    other.detach();
    columns_ = other.columns_;
    values_ = other.values_;
    // Without this, view() would go on reading the old statement instead of the values just
    // assigned.
    statement_ = nullptr;
  }
  return *this;
}

Row& Row::operator=(Row&& other) noexcept {
  if (this != &other) {
    other.detach();
    columns_ = other.columns_;
    values_ = std::move(other.values_);
    statement_ = nullptr;
  }
  return *this;
}

void Row::detach() const {
  if (!statement_) return;
  values_.clear();
  values_.reserve(count());
  for (std::size_t i = 0; i < count(); ++i)
    values_.push_back(ownedValue(columnView(statement_, static_cast<int>(i))));
  // Cleared last: if copying a value throws, the row still borrows, and the next call starts again
  // from an empty list.
  statement_ = nullptr;
}

const DatabaseValue& Row::operator[](std::size_t index) const {
  // A reference needs storage in the row itself, so reading one column copies them all. The index
  // is not checked.
  detach();
  return values_[index];
}

DatabaseValueView Row::view(std::size_t index) const {
  if (statement_) return columnView(statement_, static_cast<int>(index));
  return values_[index].view();
}

const DatabaseValue* Row::value(std::string_view column) const {
  auto index = columns_->index(column);
  // A null pointer means there is no such column; an SQL NULL gives a pointer to a null value.
  return index ? &(*this)[*index] : nullptr;
}

}  // namespace cvl
