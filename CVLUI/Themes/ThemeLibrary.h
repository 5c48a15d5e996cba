#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/CustomTheme.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

// One theme of the list. Built-in themes are named by their name, custom ones by "custom:" + id.
struct ThemeEntry {
  std::string reference;
  TerminalTheme theme;
  std::optional<UUID> customID;

  bool operator==(const ThemeEntry&) const = default;
};

// The built-in themes, then the custom themes.
struct ThemeLibrary {
  std::vector<ThemeEntry> entries;

  // A custom theme whose JSON does not decode is left out.
  static ThemeLibrary load(const std::vector<CustomTheme>& customThemes);

  bool operator==(const ThemeLibrary&) const = default;
};

}  // namespace cvl
