#include "CVLTerminal/SessionLogs/SessionLogInfo.h"

#include "CVLCore/Network/OutsideJSON.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace cvl {

namespace {

using nlohmann::json;

std::string slashEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::optional<UUID> uuidValue(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return UUID::fromString(value.get_ref<const std::string&>());
}

std::optional<Date> dateValue(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return DateCoding::fromInternetDateTime(value.get_ref<const std::string&>());
}

std::optional<std::int64_t> signedValue(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> unsignedValue(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

const json* member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

template <class T, class F>
bool take(const json& object, const char* key, T& into, F convert) {
  const json* value = member(object, key);
  if (!value) return false;
  auto converted = convert(*value);
  if (!converted) return false;
  into = std::move(*converted);
  return true;
}

// Absent when the key is missing or null; false when present with a wrong value.
template <class T, class F>
bool takeOptional(const json& object, const char* key, std::optional<T>& into, F convert) {
  const json* value = member(object, key);
  if (!value || value->is_null()) return true;
  auto converted = convert(*value);
  if (!converted) return false;
  into = std::move(*converted);
  return true;
}

std::optional<bool> boolValue(const json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::string> stringValue(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<SessionLogBookmark> bookmarkValue(const json& value) {
  if (!value.is_object()) return std::nullopt;
  SessionLogBookmark bookmark;
  if (!take(value, "date", bookmark.date, dateValue) || !take(value, "id", bookmark.id, uuidValue) ||
      !take(value, "line", bookmark.line, signedValue) || !take(value, "name", bookmark.name, stringValue))
    return std::nullopt;
  return bookmark;
}

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::size_t dateHash(Date date) { return std::hash<std::int64_t>()(date.time_since_epoch().count()); }

}  // namespace

SessionLogInfo SessionLogInfo::make(UUID id, UUID sessionID, std::int64_t part, std::optional<UUID> hostID,
                                    std::string hostLabel, Date startedAt, bool hasTimestamps, bool hasRaw) {
  SessionLogInfo info;
  info.id = id;
  info.sessionID = sessionID;
  info.part = part;
  info.hostID = hostID;
  info.hostLabel = std::move(hostLabel);
  info.startedAt = startedAt;
  info.hasTimestamps = hasTimestamps;
  info.hasRaw = hasRaw;
  return info;
}

std::string SessionLogInfo::encoded() const {
  json bookmarkArray = json::array();
  for (const auto& bookmark : bookmarks) {
    bookmarkArray.push_back({{"date", DateCoding::internetDateTime(bookmark.date)},
                             {"id", bookmark.id.uuidString()},
                             {"line", bookmark.line},
                             {"name", bookmark.name}});
  }
  json document = {{"bookmarks", std::move(bookmarkArray)},
                   {"droppedBytes", droppedBytes},
                   {"hasRaw", hasRaw},
                   {"hasTimestamps", hasTimestamps},
                   {"hostLabel", hostLabel},
                   {"id", id.uuidString()},
                   {"part", part},
                   {"sessionID", sessionID.uuidString()},
                   {"startedAt", DateCoding::internetDateTime(startedAt)},
                   {"version", version}};
  if (endedAt) document["endedAt"] = DateCoding::internetDateTime(*endedAt);
  if (hostID) document["hostID"] = hostID->uuidString();
  // Slashes appear only inside strings, so escaping them in the finished text is safe; invalid
  // UTF-8 in a label is written with replacement characters rather than failing.
  return slashEscaped(document.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<SessionLogInfo> SessionLogInfo::decode(ByteView document) {
  const json object = OutsideJSON::parse(document);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  SessionLogInfo info;
  const json* marks = member(object, "bookmarks");
  if (!marks || !marks->is_array()) return std::nullopt;
  for (const auto& mark : *marks) {
    auto bookmark = bookmarkValue(mark);
    if (!bookmark) return std::nullopt;
    info.bookmarks.push_back(std::move(*bookmark));
  }
  if (!take(object, "droppedBytes", info.droppedBytes, unsignedValue) ||
      !takeOptional(object, "endedAt", info.endedAt, dateValue) ||
      !take(object, "hasRaw", info.hasRaw, boolValue) ||
      !take(object, "hasTimestamps", info.hasTimestamps, boolValue) ||
      !takeOptional(object, "hostID", info.hostID, uuidValue) ||
      !take(object, "hostLabel", info.hostLabel, stringValue) || !take(object, "id", info.id, uuidValue) ||
      !take(object, "part", info.part, signedValue) || !take(object, "sessionID", info.sessionID, uuidValue) ||
      !take(object, "startedAt", info.startedAt, dateValue) || !take(object, "version", info.version, signedValue))
    return std::nullopt;
  return info;
}

}  // namespace cvl

std::size_t std::hash<cvl::SessionLogBookmark>::operator()(const cvl::SessionLogBookmark& bookmark) const noexcept {
  std::size_t seed = std::hash<cvl::UUID>()(bookmark.id);
  cvl::combine(seed, std::hash<std::string>()(bookmark.name));
  cvl::combine(seed, cvl::dateHash(bookmark.date));
  cvl::combine(seed, std::hash<std::int64_t>()(bookmark.line));
  return seed;
}

std::size_t std::hash<cvl::SessionLogInfo>::operator()(const cvl::SessionLogInfo& info) const noexcept {
  std::size_t seed = std::hash<cvl::UUID>()(info.id);
  cvl::combine(seed, std::hash<cvl::UUID>()(info.sessionID));
  cvl::combine(seed, std::hash<std::int64_t>()(info.part));
  cvl::combine(seed, info.hostID ? 1 : 0);
  if (info.hostID) cvl::combine(seed, std::hash<cvl::UUID>()(*info.hostID));
  cvl::combine(seed, std::hash<std::string>()(info.hostLabel));
  cvl::combine(seed, cvl::dateHash(info.startedAt));
  cvl::combine(seed, info.endedAt ? 1 : 0);
  if (info.endedAt) cvl::combine(seed, cvl::dateHash(*info.endedAt));
  cvl::combine(seed, info.hasTimestamps);
  cvl::combine(seed, info.hasRaw);
  cvl::combine(seed, info.bookmarks.size());
  for (const auto& bookmark : info.bookmarks) cvl::combine(seed, std::hash<cvl::SessionLogBookmark>()(bookmark));
  cvl::combine(seed, std::hash<std::uint64_t>()(info.droppedBytes));
  cvl::combine(seed, std::hash<std::int64_t>()(info.version));
  cvl::combine(seed, std::hash<std::uint64_t>()(info.textBytes));
  cvl::combine(seed, std::hash<std::uint64_t>()(info.rawBytes));
  return seed;
}
