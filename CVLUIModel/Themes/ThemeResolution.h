#pragma once

#include <optional>
#include <string>

#include "CVLCore/Records/AppSettings.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUIModel/Themes/ThemeLibrary.h"

namespace cvl {

// The theme of a session: the entry named by `reference`, else the settings' default theme,
// else the first built-in theme; then the settings' font, the blur a translucent theme needs
// and, when asked for, the minimum contrast.
TerminalTheme resolveTheme(const std::optional<std::string>& reference, const AppSettings& settings,
                           const ThemeLibrary& themes);

}  // namespace cvl
