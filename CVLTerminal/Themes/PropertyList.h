#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// One value of a property list. Dates are seconds since 2001-01-01 UTC; a UID is the object
// reference of a keyed archive.
struct PropertyListValue {
  struct Date {
    double secondsSince2001;
    bool operator==(const Date&) const = default;
  };
  struct UID {
    std::uint64_t index;
    bool operator==(const UID&) const = default;
  };
  using Array = std::vector<PropertyListValue>;
  using Dictionary = std::map<std::string, PropertyListValue>;

  std::variant<bool, std::int64_t, double, Date, std::string, Bytes, UID, Array, Dictionary> value;

  const std::string* string() const { return std::get_if<std::string>(&value); }
  const Bytes* data() const { return std::get_if<Bytes>(&value); }
  const UID* uid() const { return std::get_if<UID>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  // An integer or a real, as a double.
  std::optional<double> number() const;

  bool operator==(const PropertyListValue&) const = default;
};

// Reads XML and binary ("bplist00") property lists. Input is untrusted: nesting, object counts and
// references are bounded, and anything malformed gives no value.
struct PropertyList {
  static constexpr std::size_t maxDepth = 64;
  static constexpr std::size_t maxObjects = 100000;
  // Bytes of strings and data one read may produce: a shared object is copied at each reference.
  static constexpr std::size_t maxContentBytes = 8 * 1024 * 1024;

  static std::optional<PropertyListValue> read(ByteView data);
};

}  // namespace cvl
