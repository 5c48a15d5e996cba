/*
 * Gives the user's text for theme import errors and custom theme errors, chosen by the error's
 * case. The two matchers at the end tie each error type to its text function, which is how the
 * functions here are offered to the general error text code.
 */
#include <string>

#include "CVLCore/Records/CustomTheme.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using errortext::quoted;

namespace {

// Visible in this file only and used through customThemeError. A case without a branch falls
// through to what(), which is not looked up in the string table.
std::string text(const CustomThemeError& error) {
  switch (error.errorCase()) {
    case CustomThemeError::Case::emptyName:
      return uiText("Enter a name.");
    case CustomThemeError::Case::tooLarge:
      return uiText("The theme is too large.");
  }
  return error.what();
}

}  // namespace

// The switch has no default, so compilers can warn about a case that lacks a text; at run time
// such a case ends at what().
std::string ErrorText::themeImportMessage(const ThemeImportError& error) {
  switch (error.kind()) {
    case ThemeImportError::Case::tooLarge:
      return uiText("The file is too large for a theme (limit %1).",
                    {ThemeImportError::fileStyleByteCount(error.limit())});
    case ThemeImportError::Case::unsupportedVersion:
      return uiText("This theme was made by a newer CorvelSSH (format %1).",
                    {std::to_string(error.version())});
    case ThemeImportError::Case::missingColor:
      // The color's key is inserted after the lookup, so one translation serves all colors.
      return uiText("The theme has no %1 color.", {quoted(error.key())});
    case ThemeImportError::Case::invalidColor:
      return uiText("The %1 color is damaged or uses an unsupported color type.", {quoted(error.key())});
    case ThemeImportError::Case::empty:
      return uiText("The file is empty.");
    case ThemeImportError::Case::unknownFormat:
      return uiText("Unknown theme format. Use a .terminal, .itermcolors or .corvel-theme file.");
    // These two share a text. ThemeDocument::readImportFile also throws notAProfile for a folder
    // or another path that is no regular file.
    case ThemeImportError::Case::notAPropertyList:
    case ThemeImportError::Case::notAProfile:
      return uiText("The file is not a Terminal.app or iTerm2 color profile.");
    case ThemeImportError::Case::invalidJSON:
      return uiText("The file is not a CorvelSSH theme.");
    case ThemeImportError::Case::invalidTheme:
      return uiText("The theme is damaged or incomplete.");
  }
  return error.what();
}

const errortext::Matcher errortext::themeImportError =
    matching<ThemeImportError, ErrorText::themeImportMessage>;
const errortext::Matcher errortext::customThemeError = matching<CustomThemeError, text>;

}  // namespace cvl
