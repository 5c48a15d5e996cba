/*
 * Maps a sync choice to its stored text and screen title, and keeps the sync settings in the user
 * defaults under three separate keys. The getters check the JSON type of what they find, so a
 * value of the wrong type reads as unset instead of throwing. Nothing is cached: each getter reads
 * the defaults again, and the setters write the shape that the getters accept.
 */
#include "CVLUIModel/Sync/SyncPreferences.h"

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string_view rawValue(SyncProviderChoice choice) {
  switch (choice) {
    case SyncProviderChoice::off:
      return "off";
    case SyncProviderChoice::iCloud:
      return "iCloud";
    case SyncProviderChoice::googleDrive:
      return "googleDrive";
  }
  return "off";
}

std::optional<SyncProviderChoice> syncProviderChoiceFromRawValue(std::string_view raw) {
  // Searches with rawValue itself, so both directions share one spelling. A new case must also
  // join allSyncProviderChoices, or its stored text reads back as none.
  for (auto choice : allSyncProviderChoices)
    if (rawValue(choice) == raw) return choice;
  return std::nullopt;
}

std::string title(SyncProviderChoice choice) {
  switch (choice) {
    case SyncProviderChoice::off:
      return uiText("Off");
    case SyncProviderChoice::iCloud:
      return uiText("Sync Folder");
    case SyncProviderChoice::googleDrive:
      return "Google Drive";
  }
  return {};
}

SyncProviderChoice UserDefaultsSyncPreferences::choice() const {
  auto stored = defaults_->object(providerKey);
  // The type test comes first because get<std::string>() throws on a number or an object.
  if (!stored || !stored->is_string()) return SyncProviderChoice::off;
  return syncProviderChoiceFromRawValue(stored->get<std::string>()).value_or(SyncProviderChoice::off);
}

void UserDefaultsSyncPreferences::setChoice(SyncProviderChoice choice) {
  defaults_->setObject(nlohmann::json(std::string(rawValue(choice))), providerKey);
}

std::optional<Date> UserDefaultsSyncPreferences::lastSyncAt() const {
  auto stored = defaults_->object(lastSyncAtKey);
  // The object must hold "$date" and nothing else: {"$date": 0} is a date, {"$date": 0, "x": 1}
  // reads as none.
  if (!stored || !stored->is_object() || stored->size() != 1 || !stored->contains("$date")) return std::nullopt;
  const auto& seconds = (*stored)["$date"];
  if (!seconds.is_number()) return std::nullopt;
  return DateCoding::fromSecondsSinceReferenceDate(seconds.get<double>());
}

void UserDefaultsSyncPreferences::setLastSyncAt(std::optional<Date> date) {
  if (!date) {
    defaults_->setObject(std::nullopt, lastSyncAtKey);
    return;
  }
  defaults_->setObject(nlohmann::json::object({{"$date", DateCoding::secondsSinceReferenceDate(*date)}}), lastSyncAtKey);
}

std::optional<std::string> UserDefaultsSyncPreferences::syncFolder() const {
  auto stored = defaults_->object(syncFolderKey);
  // An empty path counts as no folder, so storing "" reads back as none.
  if (!stored || !stored->is_string() || stored->get<std::string>().empty()) return std::nullopt;
  return stored->get<std::string>();
}

void UserDefaultsSyncPreferences::setSyncFolder(std::optional<std::string> folder) {
  defaults_->setObject(folder ? std::optional<nlohmann::json>(*folder) : std::nullopt, syncFolderKey);
}

}  // namespace cvl
