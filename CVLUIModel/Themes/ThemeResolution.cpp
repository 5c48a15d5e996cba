/*
 * Picks a session's theme by falling back from reference to default to built-in, then applies the
 * settings to a copy of it.
 */
#include "CVLUIModel/Themes/ThemeResolution.h"

#include "CVLTerminal/Themes/ThemeContrast.h"

namespace cvl {

namespace {

// Null both for no reference and for one that names no entry, so a deleted theme falls back just
// as an unset one does.
const TerminalTheme* entryTheme(const std::optional<std::string>& reference, const ThemeLibrary& themes) {
  if (!reference) return nullptr;
  for (const auto& entry : themes.entries) {
    if (entry.reference == *reference) return &entry.theme;
  }
  return nullptr;
}

}  // namespace

TerminalTheme resolveTheme(const std::optional<std::string>& reference, const AppSettings& settings,
                           const ThemeLibrary& themes) {
  const TerminalTheme* found = entryTheme(reference, themes);
  if (!found) found = entryTheme(settings.defaultThemeRef, themes);
  // A copy, so the changes below leave the library's entry alone.
  TerminalTheme theme = found ? *found : TerminalTheme::builtIns().front();
  if (settings.terminalFontName) theme.setFontName(*settings.terminalFontName);
  // The theme limits the size to 6...72 points and takes 12 for a size that is not finite.
  if (settings.terminalFontSize) theme.setFontSize(*settings.terminalFontSize);
  theme = theme.withRequiredBlur();
  // Comes last, so the contrast step sees the theme with its font and blur settled.
  if (settings.enforceMinimumContrast) theme = withMinimumContrast(theme, TerminalTheme::minimumContrastRatio);
  return theme;
}

}  // namespace cvl
