/*
 * Loads the recording choices from the user defaults once, in the constructor, and afterwards
 * answers from the members. The setters for flags and counts store on each call but signal only
 * when the value differs. Choices per host are kept as a map in which a missing host means
 * automatic, and setHostChoice() writes that map as one JSON object. shouldRecord(), retention()
 * and writerOptions() turn the current values into what the recording code needs.
 */
#include "CVLUIModel/SessionLogs/SessionLogPreferences.h"

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

constexpr const char* recordByDefaultKey = "sessionLogs.recordByDefault";
constexpr const char* includeRawKey = "sessionLogs.includeRaw";
constexpr const char* timestampsKey = "sessionLogs.timestamps";
constexpr const char* retentionDaysKey = "sessionLogs.retentionDays";
constexpr const char* maxTotalMBKey = "sessionLogs.maxTotalMB";
constexpr const char* hostChoicesKey = "sessionLogs.hostChoices";

// A missing value or one of another JSON type gives the fallback, so a stored number is not taken
// for a flag.
bool readBool(const UserDefaults& defaults, const char* key, bool fallback) {
  const auto value = defaults.object(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// A stored count below 1 stands for none.
std::optional<std::int64_t> readCount(const UserDefaults& defaults, const char* key, std::int64_t fallback) {
  const auto value = defaults.object(key);
  std::int64_t count = fallback;
  if (value && value->is_number_integer()) {
    // JSON integers may be unsigned and beyond the signed range; those are held at INT64_MAX, as a
    // plain conversion could turn them negative and so into none.
    count = value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                ? INT64_MAX
                : value->get<std::int64_t>();
  }
  // A stored 0 gives none, while a missing value has already become the fallback, so "no limit
  // chosen" and "never set" stay apart.
  if (count < 1) return std::nullopt;
  return count;
}

std::map<UUID, SessionLogPreferences::HostChoice> readChoices(const UserDefaults& defaults) {
  std::map<UUID, SessionLogPreferences::HostChoice> choices;
  const auto value = defaults.object(hostChoicesKey);
  if (!value || !value->is_object()) return choices;
  // One entry that is not a string discards the whole map. This pass runs first so that
  // get<std::string>() below cannot throw.
  for (const auto& [key, entry] : value->items())
    if (!entry.is_string()) return {};
  for (const auto& [key, entry] : value->items()) {
    const auto id = UUID::fromString(key);
    const auto choice = SessionLogPreferences::hostChoice(entry.get<std::string>());
    // An entry with an unreadable id or an unknown choice is skipped alone; the others are kept.
    if (id && choice) choices[*id] = *choice;
  }
  return choices;
}

}  // namespace

// These words are the stored form of a choice. Changing one makes entries already stored under the
// old word unreadable to hostChoice(), and readChoices() then drops them.
std::string SessionLogPreferences::rawValue(HostChoice choice) {
  switch (choice) {
    case HostChoice::automatic:
      return "automatic";
    case HostChoice::always:
      return "always";
    case HostChoice::never:
      return "never";
  }
  return "automatic";
}

// The inverse of rawValue(), found by comparing against each listed choice, so the two cannot
// drift apart. The match is exact, including case.
std::optional<SessionLogPreferences::HostChoice> SessionLogPreferences::hostChoice(std::string_view rawValue) {
  for (auto choice : allHostChoices())
    if (SessionLogPreferences::rawValue(choice) == rawValue) return choice;
  return std::nullopt;
}

SessionLogPreferences::SessionLogPreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
  // Without user defaults the member initialisers stand; they equal the fallbacks below and must
  // be changed together with them.
  if (!defaults_) return;
  recordByDefault_ = readBool(*defaults_, recordByDefaultKey, false);
  includeRaw_ = readBool(*defaults_, includeRawKey, false);
  timestamps_ = readBool(*defaults_, timestampsKey, true);
  retentionDays_ = readCount(*defaults_, retentionDaysKey, 30);
  maxTotalMB_ = readCount(*defaults_, maxTotalMBKey, 1024);
  hostChoices_ = readChoices(*defaults_);
}

void SessionLogPreferences::storeBool(const char* key, bool value) {
  if (defaults_) defaults_->setObject(nlohmann::json(value), key);
}

void SessionLogPreferences::storeCount(const char* key, std::optional<std::int64_t> value) {
  // None is written as 0 instead of being left out, because readCount() would answer a missing key
  // with its fallback: a cleared retention would come back as 30 days.
  if (defaults_) defaults_->setObject(nlohmann::json(value.value_or(0)), key);
}

void SessionLogPreferences::setRecordByDefault(bool value) {
  // Compared before the assignment, which would otherwise hide the change. The value is stored
  // before the signal, so a listener that reads the user defaults finds the new one. The other
  // flag and count setters follow the same order.
  const bool changed = value != recordByDefault_;
  recordByDefault_ = value;
  storeBool(recordByDefaultKey, value);
  if (changed) emit recordByDefaultChanged();
}

void SessionLogPreferences::setIncludeRaw(bool value) {
  const bool changed = value != includeRaw_;
  includeRaw_ = value;
  storeBool(includeRawKey, value);
  if (changed) emit includeRawChanged();
}

void SessionLogPreferences::setTimestamps(bool value) {
  const bool changed = value != timestamps_;
  timestamps_ = value;
  storeBool(timestampsKey, value);
  if (changed) emit timestampsChanged();
}

void SessionLogPreferences::setRetentionDays(std::optional<std::int64_t> value) {
  const bool changed = value != retentionDays_;
  retentionDays_ = value;
  storeCount(retentionDaysKey, value);
  if (changed) emit retentionDaysChanged();
}

void SessionLogPreferences::setMaxTotalMB(std::optional<std::int64_t> value) {
  const bool changed = value != maxTotalMB_;
  maxTotalMB_ = value;
  storeCount(maxTotalMBKey, value);
  if (changed) emit maxTotalMBChanged();
}

void SessionLogPreferences::setHostChoices(std::map<UUID, HostChoice> choices) {
  // The comparison keeps an unchanged map from signalling.
  if (choices == hostChoices_) return;
  hostChoices_ = std::move(choices);
  emit hostChoicesChanged();
}

SessionLogPreferences::HostChoice SessionLogPreferences::choice(const UUID& hostID) const {
  const auto found = hostChoices_.find(hostID);
  return found == hostChoices_.end() ? HostChoice::automatic : found->second;
}

void SessionLogPreferences::setHostChoice(HostChoice choice, const UUID& hostID) {
  if (choice == HostChoice::automatic) {
    // Automatic is held as the absence of an entry, which is what choice() reports for an unknown
    // host, so the stored object lists just the hosts that differ.
    hostChoices_.erase(hostID);
  } else {
    hostChoices_[hostID] = choice;
  }
  emit hostChoicesChanged();
  if (!defaults_) return;
  // The object is rebuilt from the whole map, so a host erased above also disappears from the
  // stored value.
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [id, entry] : hostChoices_) stored[id.uuidString()] = rawValue(entry);
  defaults_->setObject(stored, hostChoicesKey);
}

// A host's always or never wins over the general setting. With recording off by default, a host
// set to always still gives true; an automatic host, or a session without a host id, gives false.
bool SessionLogPreferences::shouldRecord(const std::optional<UUID>& hostID) const {
  if (hostID) {
    const auto found = hostChoices_.find(*hostID);
    if (found != hostChoices_.end() && found->second == HostChoice::always) return true;
    if (found != hostChoices_.end() && found->second == HostChoice::never) return false;
  }
  return recordByDefault_;
}

SessionLogRetention SessionLogPreferences::retention() const {
  SessionLogRetention retention;
  retention.maxAgeDays = retentionDays_;
  // The limit is kept in megabytes and handed over in bytes: 1024 becomes 1024 * 1048576 =
  // 1073741824. With no limit set, the field keeps the default of SessionLogRetention.
  if (maxTotalMB_) retention.maxTotalBytes = static_cast<std::uint64_t>(*maxTotalMB_) * megabyte;
  return retention;
}

// Returned by value, so a later change of a preference does not reach options already handed out.
SessionLogWriter::Options SessionLogPreferences::writerOptions() const {
  SessionLogWriter::Options options;
  options.timestamps = timestamps_;
  options.raw = includeRaw_;
  options.strings = localizedStrings();
  return options;
}

SessionLogStrings SessionLogPreferences::localizedStrings() {
  // The writer fills the braces itself, so the texts go through the table without values.
  SessionLogStrings strings;
  strings.header = uiText("CorvelSSH session log: {host}, started {date}. Output only; typed input is not recorded.");
  strings.continued = uiText("Continued (part {part}).");
  strings.bookmark = uiText("Bookmark: {name}");
  strings.dropped = uiText("{bytes} bytes of output were not logged (output arrived faster than it could be written).");
  strings.stopped = uiText("Recording stopped.");
  strings.unwritten = uiText("{bytes} bytes of output were not logged (the log file could not be written).");
  return strings;
}

}  // namespace cvl
