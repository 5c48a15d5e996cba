#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Preferences/UserDefaults.h"

namespace cvl {

// The user's choice of sync store on this device. On Linux the iCloud case is the sync folder
// the user chose; its raw value stays "iCloud".
enum class SyncProviderChoice { off, iCloud, googleDrive };

std::string_view rawValue(SyncProviderChoice choice);
// Exact and case-sensitive; none for any other text.
std::optional<SyncProviderChoice> syncProviderChoiceFromRawValue(std::string_view raw);
inline constexpr std::array<SyncProviderChoice, 3> allSyncProviderChoices{
    SyncProviderChoice::off, SyncProviderChoice::iCloud, SyncProviderChoice::googleDrive};
// "Off" and "Sync Folder" in the interface language; "Google Drive" stays as it is.
std::string title(SyncProviderChoice choice);

// The per-device sync preferences. Shared by reference: every holder sees every write.
class SyncPreferenceStore {
 public:
  virtual ~SyncPreferenceStore() = default;
  virtual SyncProviderChoice choice() const = 0;
  virtual void setChoice(SyncProviderChoice choice) = 0;
  virtual std::optional<Date> lastSyncAt() const = 0;
  virtual void setLastSyncAt(std::optional<Date> date) = 0;
  // The folder the sync folder choice syncs through; none until the user chose one.
  virtual std::optional<std::string> syncFolder() const = 0;
  virtual void setSyncFolder(std::optional<std::string> folder) = 0;
};

class InMemorySyncPreferences : public SyncPreferenceStore {
 public:
  explicit InMemorySyncPreferences(SyncProviderChoice choice = SyncProviderChoice::off,
                                   std::optional<Date> lastSyncAt = std::nullopt)
      : choice_(choice), lastSyncAt_(lastSyncAt) {}

  SyncProviderChoice choice() const override { return choice_; }
  void setChoice(SyncProviderChoice choice) override { choice_ = choice; }
  std::optional<Date> lastSyncAt() const override { return lastSyncAt_; }
  void setLastSyncAt(std::optional<Date> date) override { lastSyncAt_ = date; }
  std::optional<std::string> syncFolder() const override { return syncFolder_; }
  void setSyncFolder(std::optional<std::string> folder) override { syncFolder_ = std::move(folder); }

 private:
  SyncProviderChoice choice_;
  std::optional<Date> lastSyncAt_;
  std::optional<std::string> syncFolder_;
};

// Reads and writes straight through to the user defaults: "sync.provider" holds the raw value,
// "sync.lastSyncAt" a date value ({"$date": seconds since 2001-01-01}), "sync.folder" the
// sync folder's path.
class UserDefaultsSyncPreferences : public SyncPreferenceStore {
 public:
  static constexpr const char* providerKey = "sync.provider";
  static constexpr const char* lastSyncAtKey = "sync.lastSyncAt";
  static constexpr const char* syncFolderKey = "sync.folder";

  explicit UserDefaultsSyncPreferences(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

  SyncProviderChoice choice() const override;
  void setChoice(SyncProviderChoice choice) override;
  std::optional<Date> lastSyncAt() const override;
  void setLastSyncAt(std::optional<Date> date) override;
  std::optional<std::string> syncFolder() const override;
  void setSyncFolder(std::optional<std::string> folder) override;

 private:
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace cvl
