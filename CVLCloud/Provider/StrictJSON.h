#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl::StrictJSON {

// A service answer that does not have the expected shape.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using JSON = nlohmann::json;

JSON parse(ByteView body);
// The value under the key, required present and not null.
const JSON& required(const JSON& object, std::string_view key);
// The value under the key, none when absent or null.
const JSON* optional(const JSON& object, std::string_view key);
const JSON& object(const JSON& value, std::string_view what);
const JSON& array(const JSON& value, std::string_view what);

std::string requiredString(const JSON& object, std::string_view key);
std::optional<std::string> optionalString(const JSON& object, std::string_view key);
std::optional<bool> optionalBool(const JSON& object, std::string_view key);
std::int64_t requiredInt64(const JSON& object, std::string_view key);
// An optional nested object or array: none when absent or null, an error for another kind.
const JSON* optionalObject(const JSON& object, std::string_view key);
const JSON* optionalArray(const JSON& object, std::string_view key);

}  // namespace cvl::StrictJSON
