/*
 * Converts between stored theme records and themes, and builds the list that theme references are
 * looked up in. load() decodes records with decodedTheme(), and makeCustomTheme() goes the other
 * way; themeName() relies on entry() for its lookup.
 */
#include "CVLUIModel/Themes/ThemeLibrary.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

std::optional<TerminalTheme> decodedTheme(const CustomTheme& record) {
  // Checked before parsing, so an overlong text costs no parse; exactly the maximum is accepted.
  if (record.themeJSON.size() > CustomTheme::maxThemeJSONBytes) return std::nullopt;
  try {
    auto theme = TerminalTheme::fromJSON(nlohmann::json::parse(record.themeJSON));
    // The record's name wins over the one inside the JSON.
    theme.setName(record.name);
    return theme;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

CustomTheme makeCustomTheme(const TerminalTheme& theme, const std::optional<UUID>& id) {
  CustomTheme record;
  record.id = id ? *id : UUID();
  record.name = theme.name();
  // The blur is added before encoding, so the stored JSON already contains it.
  record.themeJSON = theme.withRequiredBlur().toJSON().dump();
  record.updatedAt = std::chrono::system_clock::now();
  record.version = 0;
  return record;
}

ThemeLibrary ThemeLibrary::load(const std::vector<CustomTheme>& customThemes) {
  ThemeLibrary library;
  for (const auto& theme : TerminalTheme::builtIns())
    library.entries.push_back({theme.name(), theme, std::nullopt});
  std::vector<ThemeEntry> custom;
  for (const auto& record : customThemes) {
    if (auto theme = decodedTheme(record)) custom.push_back({record.themeReference(), std::move(*theme), record.id});
  }
  // Stable, so themes whose names compare equal keep the order of the records.
  std::stable_sort(custom.begin(), custom.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
    return Text::localizedStandardCompare(a.theme.name(), b.theme.name()) < 0;
  });
  library.entries.insert(library.entries.end(), custom.begin(), custom.end());
  return library;
}

// The pointer leads into `entries` and is valid only while that vector is neither changed nor
// destroyed. The first match wins, and load() puts built-in themes first.
const ThemeEntry* ThemeLibrary::entry(const std::optional<std::string>& reference) const {
  if (!reference) return nullptr;
  for (const auto& candidate : entries) {
    if (candidate.reference == *reference) return &candidate;
  }
  return nullptr;
}

std::string ThemeLibrary::themeName(const std::optional<std::string>& reference) const {
  const auto* found = entry(reference);
  return found ? found->theme.name() : TerminalTheme::clearDark().name();
}

}  // namespace cvl
