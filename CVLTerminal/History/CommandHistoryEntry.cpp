/*
 * Converts a history entry to and from JSON. Reading finds all three keys before it checks a type,
 * and a missing key or wrong type is thrown as an Error that names the key.
 */
#include "CVLTerminal/History/CommandHistoryEntry.h"

#include "CVLBase/Core/Error.h"

namespace cvl {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) throw Error("command history entry: not an object");
  auto found = object.find(key);
  if (found == object.end()) throw Error(std::string("command history entry: no \"") + key + "\"");
  return *found;
}

Error typeMismatch(const char* key) {
  return Error(std::string("command history entry: \"") + key + "\" has the wrong type");
}

}  // namespace

nlohmann::json CommandHistoryEntry::toJSON() const {
  return {
      {"command", command}, {"count", count}, {"lastUsed", DateCoding::secondsSinceReferenceDate(lastUsed)}};
}

CommandHistoryEntry CommandHistoryEntry::fromJSON(const nlohmann::json& object) {
  const auto& command = member(object, "command");
  const auto& count = member(object, "count");
  const auto& lastUsed = member(object, "lastUsed");
  if (!command.is_string()) throw typeMismatch("command");
  if (!count.is_number_integer()) throw typeMismatch("count");
  // nlohmann::json parses non-negative integers as unsigned, so 9223372036854775808 passes the
  // integer check above; without this line the conversion to a signed 64-bit count would turn it
  // negative.
  if (count.is_number_unsigned() && count.get<std::uint64_t>() > INT64_MAX) throw typeMismatch("count");
  if (!lastUsed.is_number()) throw typeMismatch("lastUsed");
  return {command.get<std::string>(), count.get<std::int64_t>(),
          DateCoding::fromSecondsSinceReferenceDate(lastUsed.get<double>())};
}

}  // namespace cvl
