#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/DatabaseError.h"
#include "CVLCore/Database/DatabaseValue.h"
#include "CVLCore/Database/Row.h"

// Coded forms of records. A record type declares its fields once, in declaration order,
// with a free function found by argument-dependent lookup:
//
//   template <class V> void fields(V& v, Tag& r) { v("id", r.id); v("name", r.name); … }
//
// and that one list drives the row columns, the row decoding, the JSON document and its
// decoding. A field's key is its name. Without a rule a non-optional field is required and
// an optional one is none when its key is missing or null; absent optionals are NULL in a
// row and left out of a document. Decoding starts from a default-made record, so the
// defaults of the record's members are the values of missing keys under the rules below.
namespace cvl {

// Missing or null: the field keeps the value the record starts with.
struct Defaulted {};
// Missing: the field keeps the value the record starts with; null: none (optional fields).
struct DefaultedWhenMissing {};
// Written, never read.
struct NotDecoded {};
// Missing, null or of a type that does not decode: the field keeps the value the record
// starts with, and the error is dropped.
struct Lenient {};

// How dates are written in JSON documents: sync bodies and vault snapshots use seconds since
// 2001; JSON held in a row column uses milliseconds since 1970; the readable library export
// uses ISO 8601 text with whole seconds.
enum class JSONDateForm { secondsSince2001, millisecondsSince1970, internetDateTime };

using RowColumnValues = std::vector<std::pair<std::string_view, DatabaseValue>>;

namespace RecordCoding {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// Visits nothing; only used to ask whether a type has a field list.
struct FieldProbe {
  template <class T, class... Rules>
  void operator()(std::string_view, T&, Rules...) {}
};

template <class T>
concept HasFields = requires(FieldProbe& probe, T& record) {
  fields(probe, record);
};

[[noreturn]] inline void typeMismatch(std::string_view key, std::string_view expected) {
  throw DatabaseError::decoding("value of \"" + std::string(key) + "\" is not " + std::string(expected));
}

// The ids of a JSON array written compactly ["…","…"], or none for any other text.
std::optional<std::vector<UUID>> compactUUIDArray(std::string_view text);

inline UUID parsedUUID(const std::string_view* text, std::string_view key) {
  auto id = text ? UUID::fromString(*text) : std::nullopt;
  if (!id) typeMismatch(key, "a UUID");
  return *id;
}

template <class T>
nlohmann::json encodeDocument(const T& record, JSONDateForm form);
template <class T>
T decodeDocument(const nlohmann::json& document, JSONDateForm form);

inline std::int64_t checkedSigned(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw DatabaseError::encoding("unsigned value " + std::to_string(value) +
                                  " does not fit an SQLite integer");
  }
  return static_cast<std::int64_t>(value);
}

template <class T>
nlohmann::json jsonValue(const T& value, JSONDateForm form) {
  if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(value)) throw DatabaseError::encoding("a non-finite number cannot be written as JSON");
    return value;
  } else if constexpr (std::is_same_v<T, UUID>) {
    return value.uuidString();
  } else if constexpr (std::is_enum_v<T>) {
    return std::string(rawValue(value));
  } else if constexpr (std::is_same_v<T, Date>) {
    if (form == JSONDateForm::secondsSince2001) return DateCoding::secondsSinceReferenceDate(value);
    if (form == JSONDateForm::internetDateTime) return DateCoding::internetDateTime(value);
    return DateCoding::millisecondsSince1970(value);
  } else if constexpr (IsVector<T>::value) {
    auto array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(jsonValue(element, form));
    return array;
  } else if constexpr (IsStringMap<T>::value) {
    auto object = nlohmann::json::object();
    for (const auto& [key, element] : value) object[key] = jsonValue(element, form);
    return object;
  } else if constexpr (HasFields<T>) {
    return RecordCoding::encodeDocument(value, form);
  } else {
    return nlohmann::json(value);
  }
}

// Milliseconds as an integer; values past any date are clamped, as the conversion of
// a larger double would be undefined.
inline std::int64_t clampedMilliseconds(double milliseconds) {
  constexpr double limit = 9.2e18;
  return static_cast<std::int64_t>(std::clamp(milliseconds, -limit, limit));
}

template <class T>
void decodeJSONValue(const nlohmann::json& json, T& value, std::string_view key, JSONDateForm form);

// A UUID is made from its text directly: a default-made one would draw random bytes.
template <class T>
T decodedJSONElement(const nlohmann::json& json, std::string_view key, JSONDateForm form) {
  if constexpr (std::is_same_v<T, UUID>) {
    std::string_view text = json.is_string() ? std::string_view(json.get_ref<const std::string&>()) : "";
    return parsedUUID(json.is_string() ? &text : nullptr, key);
  } else {
    T value{};
    decodeJSONValue(json, value, key, form);
    return value;
  }
}

template <class T>
void decodeJSONValue(const nlohmann::json& json, T& value, std::string_view key, JSONDateForm form) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) typeMismatch(key, "a string");
    value = json.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) typeMismatch(key, "a boolean");
    value = json.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (json.is_number_unsigned() && json.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      typeMismatch(key, "a 64-bit integer");
    }
    if (!json.is_number_integer()) typeMismatch(key, "an integer");
    value = json.get<std::int64_t>();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (!json.is_number_unsigned() && !(json.is_number_integer() && json.get<std::int64_t>() >= 0)) {
      typeMismatch(key, "an unsigned integer");
    }
    value = json.get<std::uint64_t>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!json.is_number()) typeMismatch(key, "a number");
    value = json.get<double>();
  } else if constexpr (std::is_same_v<T, UUID>) {
    value = decodedJSONElement<UUID>(json, key, form);
  } else if constexpr (std::is_enum_v<T>) {
    auto decoded = json.is_string() ? fromRawValue<T>(json.get<std::string>()) : std::nullopt;
    if (!decoded) typeMismatch(key, "a known raw value");
    value = *decoded;
  } else if constexpr (std::is_same_v<T, Date>) {
    if (form == JSONDateForm::internetDateTime) {
      const auto date =
          json.is_string() ? DateCoding::fromInternetDateTime(json.get<std::string>()) : std::nullopt;
      if (!date) typeMismatch(key, "an ISO 8601 date");
      value = *date;
      return;
    }
    if (!json.is_number()) typeMismatch(key, "a date number");
    value = form == JSONDateForm::secondsSince2001
                ? DateCoding::fromSecondsSinceReferenceDate(json.get<double>())
                : DateCoding::fromMillisecondsSince1970(clampedMilliseconds(json.get<double>()));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    value = json;
  } else if constexpr (IsVector<T>::value) {
    if (!json.is_array()) typeMismatch(key, "an array");
    value.clear();
    value.reserve(json.size());
    for (const auto& element : json)
      value.push_back(decodedJSONElement<typename T::value_type>(element, key, form));
  } else if constexpr (IsStringMap<T>::value) {
    if (!json.is_object()) typeMismatch(key, "an object");
    value.clear();
    for (const auto& [elementKey, element] : json.items())
      decodeJSONValue(element, value[elementKey], key, form);
  } else {
    static_assert(HasFields<T>, "no JSON form for this type");
    value = RecordCoding::decodeDocument<T>(json, form);
  }
}

// Compact JSON text with sorted keys, as row columns hold it.
inline std::string jsonText(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
DatabaseValue databaseValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return DatabaseValue(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return DatabaseValue(checkedSigned(value));
  } else if constexpr (std::is_same_v<T, UUID>) {
    return DatabaseValue(value.uuidString());
  } else if constexpr (std::is_enum_v<T>) {
    return DatabaseValue(rawValue(value));
  } else if constexpr (std::is_same_v<T, Date>) {
    return DatabaseValue(DateCoding::rowText(value));
  } else {
    return DatabaseValue(jsonText(jsonValue(value, JSONDateForm::millisecondsSince1970)));
  }
}

template <class T>
void decodeDatabaseValue(const DatabaseValueView& column, T& value, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!column.text()) typeMismatch(key, "text");
    value = std::string(*column.text());
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
    if (!column.integer()) typeMismatch(key, "an integer");
    value = static_cast<T>(*column.integer());
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (!column.integer() || *column.integer() < 0) typeMismatch(key, "an unsigned integer");
    value = static_cast<std::uint64_t>(*column.integer());
  } else if constexpr (std::is_same_v<T, double>) {
    if (column.real()) {
      value = *column.real();
    } else if (column.integer()) {
      value = static_cast<double>(*column.integer());
    } else {
      typeMismatch(key, "a number");
    }
  } else if constexpr (std::is_same_v<T, UUID>) {
    value = parsedUUID(column.text(), key);
  } else if constexpr (std::is_enum_v<T>) {
    auto decoded = column.text() ? fromRawValue<T>(*column.text()) : std::nullopt;
    if (!decoded) typeMismatch(key, "a known raw value");
    value = *decoded;
  } else if constexpr (std::is_same_v<T, Date>) {
    auto date = column.text() ? DateCoding::fromRowText(*column.text()) : std::nullopt;
    if (!date) typeMismatch(key, "a date");
    value = *date;
  } else {
    if (!column.text()) typeMismatch(key, "JSON text");
    if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
      // The column defaults, without a parse.
      if (*column.text() == (IsVector<T>::value ? "[]" : "{}")) {
        value.clear();
        return;
      }
    }
    if constexpr (std::is_same_v<T, std::vector<UUID>>) {
      // The compact form this layer writes, without a general parse.
      if (auto ids = compactUUIDArray(*column.text())) {
        value = std::move(*ids);
        return;
      }
    }
    auto json = nlohmann::json::parse(*column.text(), nullptr, false);
    if (json.is_discarded()) typeMismatch(key, "valid JSON");
    decodeJSONValue(json, value, key, JSONDateForm::millisecondsSince1970);
  }
}

template <class Rule, class... Rules>
constexpr bool hasRuleOf = (std::is_same_v<Rule, Rules> || ...);

// The decoding rules, shared by rows and documents. A Source offers find(key) (nullptr when
// missing), isNull(element), decode(element, value, key) and decoded<T>(element, key).
template <class Source>
class FieldDecoder {
 public:
  explicit FieldDecoder(const Source& source) : source_(source) {}

  template <class T, class... Rules>
  void operator()(std::string_view key, T& value, Rules...) {
    if constexpr (hasRuleOf<NotDecoded, Rules...>) return;
    constexpr bool lenient = hasRuleOf<Lenient, Rules...>;
    constexpr bool keepWhenMissing =
        lenient || hasRuleOf<Defaulted, Rules...> || hasRuleOf<DefaultedWhenMissing, Rules...>;
    constexpr bool keepWhenNull = lenient || hasRuleOf<Defaulted, Rules...>;
    auto element = source_.find(key);
    bool missing = element == nullptr;
    if (missing || source_.isNull(*element)) {
      if ((missing && keepWhenMissing) || (!missing && keepWhenNull)) return;
      if constexpr (IsOptional<T>::value) {
        value.reset();
        return;
      } else {
        throw DatabaseError::decoding("missing value for \"" + std::string(key) + "\"");
      }
    }
    if constexpr (lenient) {
      try {
        T decoded = value;
        decodeElement(*element, decoded, key);
        value = std::move(decoded);
      } catch (const DatabaseError&) {
        // The field keeps the value it started with.
      }
    } else {
      decodeElement(*element, value, key);
    }
  }

 private:
  template <class T>
  void decodeElement(const auto& element, T& value, std::string_view key) {
    if constexpr (IsOptional<T>::value) {
      value = source_.template decoded<typename T::value_type>(element, key);
    } else {
      source_.decode(element, value, key);
    }
  }

  const Source& source_;
};

// Looks columns up by name; with a cache, the n-th field visited reuses the column found for
// the n-th field of the first row of the same result set.
struct RowSource {
  explicit RowSource(const Row& row, std::vector<std::optional<std::size_t>>* cache = nullptr)
      : row(row), cache(cache) {}

  const Row& row;
  std::vector<std::optional<std::size_t>>* cache;
  mutable std::size_t ordinal = 0;
  mutable DatabaseValueView current;

  const DatabaseValueView* find(std::string_view key) const {
    std::optional<std::size_t> index;
    if (!cache) {
      index = row.columns().index(key);
    } else {
      if (ordinal == cache->size()) cache->push_back(row.columns().index(key));
      index = (*cache)[ordinal++];
    }
    if (!index) return nullptr;
    current = row.view(*index);
    return &current;
  }
  bool isNull(const DatabaseValueView& value) const { return value.isNull(); }
  template <class T>
  void decode(const DatabaseValueView& column, T& value, std::string_view key) const {
    decodeDatabaseValue(column, value, key);
  }
  template <class T>
  T decoded(const DatabaseValueView& column, std::string_view key) const {
    if constexpr (std::is_same_v<T, UUID>) {
      return parsedUUID(column.text(), key);
    } else {
      T value{};
      decodeDatabaseValue(column, value, key);
      return value;
    }
  }
};

struct JSONSource {
  const nlohmann::json& document;
  JSONDateForm form;
  const nlohmann::json* find(std::string_view key) const {
    auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
  }
  bool isNull(const nlohmann::json& value) const { return value.is_null(); }
  template <class T>
  void decode(const nlohmann::json& element, T& value, std::string_view key) const {
    decodeJSONValue(element, value, key, form);
  }
  template <class T>
  T decoded(const nlohmann::json& element, std::string_view key) const {
    return decodedJSONElement<T>(element, key, form);
  }
};

template <class T>
void finishDecoding(T& record) {
  if constexpr (requires { record.normalize(); }) record.normalize();
}

template <class T>
nlohmann::json encodeDocument(const T& record, JSONDateForm form) {
  auto document = nlohmann::json::object();
  auto visit = [&]<class Value, class... Rules>(std::string_view key, const Value& value, Rules...) {
    if constexpr (IsOptional<Value>::value) {
      if (value) document[std::string(key)] = jsonValue(*value, form);
    } else {
      document[std::string(key)] = jsonValue(value, form);
    }
  };
  fields(visit, const_cast<T&>(record));
  return document;
}

template <class T>
T decodeDocument(const nlohmann::json& document, JSONDateForm form) {
  if (!document.is_object()) throw DatabaseError::decoding("expected a JSON object");
  T record{};
  JSONSource source{document, form};
  FieldDecoder decoder(source);
  fields(decoder, record);
  finishDecoding(record);
  return record;
}

}  // namespace RecordCoding

// The row columns of a record, in field order.
template <class T>
RowColumnValues encodeRow(const T& record) {
  RowColumnValues columns;
  auto visit = [&]<class Value, class... Rules>(std::string_view key, const Value& value, Rules...) {
    if constexpr (RecordCoding::IsOptional<Value>::value) {
      columns.emplace_back(key, value ? RecordCoding::databaseValue(*value) : DatabaseValue());
    } else {
      columns.emplace_back(key, RecordCoding::databaseValue(value));
    }
  };
  fields(visit, const_cast<T&>(record));
  return columns;
}

// Records from the rows of one result set, by column name; throws DatabaseError (decoding)
// for a row that does not fit. Columns are looked up once per result set.
template <class T>
class RowDecoder {
 public:
  T decode(const Row& row) {
    if (&row.columns() != columns_) {
      columns_ = &row.columns();
      cache_.clear();
    }
    T record = blank_;
    RecordCoding::RowSource source(row, &cache_);
    RecordCoding::FieldDecoder decoder(source);
    fields(decoder, record);
    RecordCoding::finishDecoding(record);
    return record;
  }

 private:
  // Made once: default-made records draw a random id.
  T blank_{};
  const RowColumns* columns_ = nullptr;
  std::vector<std::optional<std::size_t>> cache_;
};

template <class T>
T decodeRow(const Row& row) {
  return RowDecoder<T>().decode(row);
}

// The JSON document of a record under its field names.
template <class T>
nlohmann::json encodeJSON(const T& record, JSONDateForm form = JSONDateForm::secondsSince2001) {
  return RecordCoding::encodeDocument(record, form);
}

template <class T>
T decodeJSON(const nlohmann::json& document, JSONDateForm form = JSONDateForm::secondsSince2001) {
  return RecordCoding::decodeDocument<T>(document, form);
}

}  // namespace cvl
