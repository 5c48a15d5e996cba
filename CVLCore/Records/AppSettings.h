/*
 * Defines the settings row, its limits and the field list that it hands to a visitor. The members
 * are public, so code that assigns one directly has to call normalize() afterwards to keep the
 * limits; the defaults already lie within them. fields() pairs each member with its text key, and
 * for most of them with a tag that selects how the visitor treats it.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// The one synced settings row. Every value that enters passes through normalize(), so no
// reader sees an out-of-range setting; the id is always the fixed one.
struct AppSettings {
  static constexpr std::string_view databaseTableName = "appSetting";
  static constexpr std::int64_t maxAutoLockMinutes = 1440;
  static constexpr std::size_t maxTerminalFontNameCharacters = 128;
  static constexpr std::size_t maxDefaultThemeRefCharacters = 200;
  struct FontSizeRange {
    double lowerBound;
    double upperBound;
  };
  // Both bounds are allowed sizes, since normalize() clamps to them.
  static constexpr FontSizeRange terminalFontSizeRange{6, 72};

  static const UUID& fixedID();
  // 1, 5, 15, 60 minutes and never.
  static const std::vector<std::optional<std::int64_t>>& autoLockChoices();
  // The five fields that stay on the device.
  static const std::set<std::string>& lockSettingKeys();

  UUID id = fixedID();
  bool appLockEnabled = false;
  // An empty value means never, as in autoLockChoices(), and not that the setting is unknown; the
  // default is five minutes.
  std::optional<std::int64_t> autoLockMinutes = 5;
  bool lockOnBackground = true;
  bool pinEnabled = false;
  bool hideFromScreenCapture = false;
  std::optional<std::string> defaultThemeRef;
  std::optional<std::string> terminalFontName;
  std::optional<double> terminalFontSize;
  bool enforceMinimumContrast = false;
  // Taken anew for each default-built row, so two such rows made at different moments compare
  // unequal.
  Date updatedAt = std::chrono::system_clock::now();
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  AppSettings() = default;
  AppSettings(bool appLockEnabled, std::optional<std::int64_t> autoLockMinutes, bool lockOnBackground,
              bool pinEnabled, bool hideFromScreenCapture, std::optional<std::string> defaultThemeRef,
              std::optional<std::string> terminalFontName, std::optional<double> terminalFontSize,
              bool enforceMinimumContrast, Date updatedAt, std::uint64_t version = 0,
              std::optional<Date> deletedAt = std::nullopt);

  void normalize();
  // Copies the five device-local fields from the source.
  void takeLockSettings(const AppSettings& source);

  bool operator==(const AppSettings&) const = default;
};

template <class V>
void fields(V& v, AppSettings& r) {
  // Unlike the ids of the other records, this one carries a tag, because the row's id is always
  // fixedID().
  v("id", r.id, NotDecoded{});
  v("appLockEnabled", r.appLockEnabled, Defaulted{});
  // An explicit empty value means never and must stay distinct from a missing key, hence a
  // different tag from the fields around it.
  v("autoLockMinutes", r.autoLockMinutes, DefaultedWhenMissing{});
  v("lockOnBackground", r.lockOnBackground, Defaulted{});
  v("pinEnabled", r.pinEnabled, Defaulted{});
  v("hideFromScreenCapture", r.hideFromScreenCapture, Defaulted{});
  v("defaultThemeRef", r.defaultThemeRef);
  v("terminalFontName", r.terminalFontName);
  v("terminalFontSize", r.terminalFontSize);
  v("enforceMinimumContrast", r.enforceMinimumContrast, Defaulted{});
  v("updatedAt", r.updatedAt, Defaulted{});
  v("version", r.version, Defaulted{});
  v("deletedAt", r.deletedAt);
}

}  // namespace cvl
