/*
 * Builds the theme list with the built-in themes first and the custom ones after them in the given
 * order, so one that fails to decode does not hide the rest.
 */
#include "CVLUI/Themes/ThemeLibrary.h"

namespace cvl {

ThemeLibrary ThemeLibrary::load(const std::vector<CustomTheme>& customThemes) {
  ThemeLibrary library;
  for (const auto& theme : TerminalTheme::builtIns())
    library.entries.push_back({theme.name(), theme, std::nullopt});
  for (const auto& custom : customThemes) {
    try {
      auto theme = TerminalTheme::fromJSON(nlohmann::json::parse(custom.themeJSON));
      library.entries.push_back({custom.themeReference(), std::move(theme), custom.id});
    } catch (const std::exception&) {
    }
  }
  return library;
}

}  // namespace cvl
