#include "CVLCloud/Provider/StrictJSON.h"

#include "CVLCore/Network/OutsideJSON.h"

namespace cvl::StrictJSON {

JSON parse(ByteView body) {
  auto document = OutsideJSON::parse(body);
  if (document.is_discarded()) throw DecodeError("the data is not valid JSON or nests too deeply");
  return document;
}

const JSON& object(const JSON& value, std::string_view what) {
  if (!value.is_object()) throw DecodeError("expected an object for '" + std::string(what) + "'");
  return value;
}

const JSON& array(const JSON& value, std::string_view what) {
  if (!value.is_array()) throw DecodeError("expected an array for '" + std::string(what) + "'");
  return value;
}

const JSON* optional(const JSON& value, std::string_view key) {
  object(value, key);
  auto found = value.find(key);
  if (found == value.end() || found->is_null()) return nullptr;
  return &*found;
}

const JSON& required(const JSON& value, std::string_view key) {
  const JSON* found = optional(value, key);
  if (!found) throw DecodeError("no value for key '" + std::string(key) + "'");
  return *found;
}

namespace {

std::string stringOf(const JSON& value, std::string_view key) {
  if (!value.is_string()) throw DecodeError("expected a string for '" + std::string(key) + "'");
  return value.get<std::string>();
}

}  // namespace

std::string requiredString(const JSON& value, std::string_view key) {
  return stringOf(required(value, key), key);
}

std::optional<std::string> optionalString(const JSON& value, std::string_view key) {
  const JSON* found = optional(value, key);
  if (!found) return std::nullopt;
  return stringOf(*found, key);
}

std::optional<bool> optionalBool(const JSON& value, std::string_view key) {
  const JSON* found = optional(value, key);
  if (!found) return std::nullopt;
  if (!found->is_boolean()) throw DecodeError("expected a boolean for '" + std::string(key) + "'");
  return found->get<bool>();
}

std::int64_t requiredInt64(const JSON& value, std::string_view key) {
  const JSON& found = required(value, key);
  if (found.is_number_integer()) {
    if (found.is_number_unsigned() && found.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw DecodeError("number out of range for '" + std::string(key) + "'");
    }
    return found.get<std::int64_t>();
  }
  throw DecodeError("expected an integer for '" + std::string(key) + "'");
}

const JSON* optionalObject(const JSON& value, std::string_view key) {
  const JSON* found = optional(value, key);
  if (found) object(*found, key);
  return found;
}

const JSON* optionalArray(const JSON& value, std::string_view key) {
  const JSON* found = optional(value, key);
  if (found) array(*found, key);
  return found;
}

}  // namespace cvl::StrictJSON
