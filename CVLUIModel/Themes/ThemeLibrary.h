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

// The built-in themes, then the custom themes sorted by name.
struct ThemeLibrary {
  std::vector<ThemeEntry> entries;

  // A custom theme whose JSON is too long or does not decode is left out.
  static ThemeLibrary load(const std::vector<CustomTheme>& customThemes);

  const ThemeEntry* entry(const std::optional<std::string>& reference) const;
  // The referenced theme's name; "Clear Dark" for none or an unknown reference.
  std::string themeName(const std::optional<std::string>& reference) const;

  bool operator==(const ThemeLibrary&) const = default;
};

// The theme a record gives: its JSON (at most 65536 bytes) under the record's name.
std::optional<TerminalTheme> decodedTheme(const CustomTheme& record);
// The record of a theme: translucent themes get their blur; a new id without one.
CustomTheme makeCustomTheme(const TerminalTheme& theme, const std::optional<UUID>& id);

}  // namespace cvl
