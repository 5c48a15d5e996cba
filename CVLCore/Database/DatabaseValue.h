#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A value read in place: its text or blob lives only as long as what it was read from.
class DatabaseValueView {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string_view, ByteView>;

  DatabaseValueView() = default;
  explicit DatabaseValueView(Storage storage) : storage_(storage) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
  const double* real() const { return std::get_if<double>(&storage_); }
  const std::string_view* text() const { return std::get_if<std::string_view>(&storage_); }
  const ByteView* blob() const { return std::get_if<ByteView>(&storage_); }

 private:
  Storage storage_;
};

// One SQLite value: NULL, integer, real, text or blob.
class DatabaseValue {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

  DatabaseValue() = default;
  DatabaseValue(std::nullptr_t) {}
  DatabaseValue(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
  DatabaseValue(int value) : storage_(std::int64_t{value}) {}
  DatabaseValue(long value) : storage_(std::int64_t{value}) {}
  DatabaseValue(long long value) : storage_(std::int64_t{value}) {}
  DatabaseValue(double value) : storage_(value) {}
  DatabaseValue(std::string value) : storage_(std::move(value)) {}
  DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
  DatabaseValue(const char* value) : storage_(std::string(value)) {}
  DatabaseValue(Bytes value) : storage_(std::move(value)) {}
  template <class T>
  DatabaseValue(const std::optional<T>& value) {
    if (value) *this = DatabaseValue(*value);
  }

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
  const double* real() const { return std::get_if<double>(&storage_); }
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  const Bytes* blob() const { return std::get_if<Bytes>(&storage_); }
  const Storage& storage() const { return storage_; }
  DatabaseValueView view() const;

  // The value as an SQL literal, for DEFAULT clauses.
  std::string sqlLiteral() const;

  bool operator==(const DatabaseValue&) const = default;

 private:
  Storage storage_;
};

// Positional arguments: the first binds ?1 (or the first ?), and so on.
using StatementArguments = std::vector<DatabaseValue>;

}  // namespace cvl
