/*
 * Builds the settings row and brings its values into range. The full constructor stores its
 * arguments as given and then calls normalize(), which repairs instead of failing: numbers are
 * clamped or dropped, texts are trimmed, cut or dropped. takeLockSettings() copies without
 * normalizing, so it keeps the values exactly as the source holds them.
 */
#include "CVLCore/Records/AppSettings.h"

#include <algorithm>
#include <cmath>

#include "CVLBase/Text/Text.h"

namespace cvl {

const UUID& AppSettings::fixedID() {
  static const UUID id = *UUID::fromString("00000000-0000-0000-0000-00000000A5E7");
  return id;
}

const std::vector<std::optional<std::int64_t>>& AppSettings::autoLockChoices() {
  static const std::vector<std::optional<std::int64_t>> choices{1, 5, 15, 60, std::nullopt};
  return choices;
}

// The strings equal the keys used in fields(), and takeLockSettings() copies the same five
// members, so a change to one of these lists concerns the others.
const std::set<std::string>& AppSettings::lockSettingKeys() {
  static const std::set<std::string> keys{"appLockEnabled", "autoLockMinutes", "lockOnBackground",
                                          "pinEnabled", "hideFromScreenCapture"};
  return keys;
}

AppSettings::AppSettings(bool appLockEnabled, std::optional<std::int64_t> autoLockMinutes,
                         bool lockOnBackground, bool pinEnabled, bool hideFromScreenCapture,
                         std::optional<std::string> defaultThemeRef,
                         std::optional<std::string> terminalFontName, std::optional<double> terminalFontSize,
                         bool enforceMinimumContrast, Date updatedAt, std::uint64_t version,
                         std::optional<Date> deletedAt)
    : appLockEnabled(appLockEnabled),
      autoLockMinutes(autoLockMinutes),
      lockOnBackground(lockOnBackground),
      pinEnabled(pinEnabled),
      hideFromScreenCapture(hideFromScreenCapture),
      defaultThemeRef(std::move(defaultThemeRef)),
      terminalFontName(std::move(terminalFontName)),
      terminalFontSize(terminalFontSize),
      enforceMinimumContrast(enforceMinimumContrast),
      updatedAt(updatedAt),
      version(version),
      deletedAt(deletedAt) {
  normalize();
}

void AppSettings::normalize() {
  if (autoLockMinutes) {
    // Zero or less becomes no value, which means never; 2000 minutes would be cut to 1440.
    if (*autoLockMinutes <= 0) {
      autoLockMinutes.reset();
    } else {
      autoLockMinutes = std::min(*autoLockMinutes, maxAutoLockMinutes);
    }
  }
  if (terminalFontSize) {
    // NaN has to go before the clamp, which cannot order it. Finite sizes are kept in range: 4
    // becomes 6 and 100 becomes 72.
    if (!std::isfinite(*terminalFontSize)) {
      terminalFontSize.reset();
    } else {
      terminalFontSize =
          std::clamp(*terminalFontSize, terminalFontSizeRange.lowerBound, terminalFontSizeRange.upperBound);
    }
  }
  if (terminalFontName) {
    // Trimming comes first, so surrounding blanks do not use up the 128 characters; a name of
    // blanks alone becomes none.
    auto name = Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(*terminalFontName),
                                       maxTerminalFontNameCharacters);
    terminalFontName = name.empty() ? std::nullopt : std::optional(name);
  }
  // Too long a reference is dropped, not cut, because a shortened one would no longer name the
  // same theme.
  if (defaultThemeRef &&
      (defaultThemeRef->empty() || Text::characterCount(*defaultThemeRef) > maxDefaultThemeRefCharacters)) {
    defaultThemeRef.reset();
  }
}

void AppSettings::takeLockSettings(const AppSettings& source) {
  appLockEnabled = source.appLockEnabled;
  autoLockMinutes = source.autoLockMinutes;
  lockOnBackground = source.lockOnBackground;
  pinEnabled = source.pinEnabled;
  hideFromScreenCapture = source.hideFromScreenCapture;
}

}  // namespace cvl
