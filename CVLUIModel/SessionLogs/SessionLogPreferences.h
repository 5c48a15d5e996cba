/*
 * Holds the settings that decide whether a session is recorded, what its log contains and how long
 * logs are kept. Getters read members filled at construction, and setters update the member, the
 * user defaults and the listeners together, except where noted. The calls that combine settings
 * compute their result afresh from the current values.
 */
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "CVLTerminal/SessionLogs/SessionLogWriter.h"

namespace cvl {

// The device's recording choices, each stored in the user defaults on every assignment.
// Without user defaults nothing is read or written. Main thread only.
class SessionLogPreferences : public QObject {
  Q_OBJECT

 public:
  enum class HostChoice { automatic, always, never };
  static std::string rawValue(HostChoice choice);
  static std::optional<HostChoice> hostChoice(std::string_view rawValue);
  // hostChoice() searches this list, so a choice missing here could be stored but not read back.
  static std::vector<HostChoice> allHostChoices() { return {HostChoice::automatic, HostChoice::always, HostChoice::never}; }

  // Bytes in one megabyte as counted here, 1024 * 1024; retention() multiplies maxTotalMB by it.
  static constexpr std::int64_t megabyte = 1048576;

  explicit SessionLogPreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

  bool recordByDefault() const { return recordByDefault_; }
  void setRecordByDefault(bool value);
  bool includeRaw() const { return includeRaw_; }
  void setIncludeRaw(bool value);
  bool timestamps() const { return timestamps_; }
  void setTimestamps(bool value);
  // Empty means no number of days is set, which is stored as 0.
  std::optional<std::int64_t> retentionDays() const { return retentionDays_; }
  void setRetentionDays(std::optional<std::int64_t> value);
  std::optional<std::int64_t> maxTotalMB() const { return maxTotalMB_; }
  void setMaxTotalMB(std::optional<std::int64_t> value);
  const std::map<UUID, HostChoice>& hostChoices() const { return hostChoices_; }
  // In memory only; setHostChoice stores the map.
  void setHostChoices(std::map<UUID, HostChoice> choices);
  // May be null, in which case the settings live in memory only.
  const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

  HostChoice choice(const UUID& hostID) const;
  void setHostChoice(HostChoice choice, const UUID& hostID);
  bool shouldRecord(const std::optional<UUID>& hostID) const;
  SessionLogRetention retention() const;
  SessionLogWriter::Options writerOptions() const;
  static SessionLogStrings localizedStrings();

 signals:
  void recordByDefaultChanged();
  void includeRawChanged();
  void timestampsChanged();
  void retentionDaysChanged();
  void maxTotalMBChanged();
  // Sent by setHostChoice() on each call, even if the choice was already the same.
  void hostChoicesChanged();

 private:
  void storeBool(const char* key, bool value);
  void storeCount(const char* key, std::optional<std::int64_t> value);

  // The values in force without user defaults; the constructor repeats them as fallbacks for
  // missing keys.
  bool recordByDefault_ = false;
  bool includeRaw_ = false;
  bool timestamps_ = true;
  std::optional<std::int64_t> retentionDays_ = 30;
  std::optional<std::int64_t> maxTotalMB_ = 1024;
  std::map<UUID, HostChoice> hostChoices_;
  const std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace cvl
