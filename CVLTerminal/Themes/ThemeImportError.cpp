/*
 * Builds the import errors, pairing each case with the sentence shown to the user. Factories with
 * a payload construct the error first and then fill in the fields that belong to their case; the
 * other fields keep their zero or empty defaults, which lets equality compare all of them.
 * fileStyleByteCount() words the size limit.
 */
#include "CVLTerminal/Themes/ThemeImportError.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace cvl {

std::string ThemeImportError::fileStyleByteCount(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  struct Unit {
    const char* name;
    int decimals;
  };
  static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // The rounded value is tested so that a number never prints as 1000 of a unit that has a larger
  // one: 999,999 bytes is 999.999 KB, rounds to 1000, and becomes "1.0 MB". 524,288 bytes stays at
  // 524.288 and prints "524 KB". The loop stops at PB, the last unit.
  while (unit + 1 < units.size() && std::round(value) >= 1000) {
    value /= 1000;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", units[unit].decimals, value, units[unit].name);
  return text;
}

// The sentence gives only the limit; the actual size is available through size().
ThemeImportError ThemeImportError::tooLarge(std::uint64_t size, std::uint64_t limit) {
  ThemeImportError error(Case::tooLarge,
                         "The file is too large for a theme (limit " + fileStyleByteCount(limit) + ").");
  error.size_ = size;
  error.limit_ = limit;
  return error;
}

ThemeImportError ThemeImportError::unsupportedVersion(std::int64_t version) {
  ThemeImportError error(Case::unsupportedVersion, "This theme was made by a newer CorvelSSH (format " +
                                                       std::to_string(version) + ").");
  error.version_ = version;
  return error;
}

ThemeImportError ThemeImportError::missingColor(const std::string& key) {
  ThemeImportError error(Case::missingColor, "The theme has no \"" + key + "\" color.");
  error.key_ = key;
  return error;
}

ThemeImportError ThemeImportError::invalidColor(const std::string& key) {
  ThemeImportError error(Case::invalidColor,
                         "The \"" + key + "\" color is damaged or uses an unsupported color type.");
  error.key_ = key;
  return error;
}

ThemeImportError ThemeImportError::empty() { return {Case::empty, "The file is empty."}; }

ThemeImportError ThemeImportError::unknownFormat() {
  return {Case::unknownFormat, "Unknown theme format. Use a .terminal, .itermcolors or .corvel-theme file."};
}

ThemeImportError ThemeImportError::notAPropertyList() {
  return {Case::notAPropertyList, "The file is not a Terminal.app or iTerm2 color profile."};
}

// Shares its sentence with notAPropertyList(), so only kind() tells the two apart.
ThemeImportError ThemeImportError::notAProfile() {
  return {Case::notAProfile, "The file is not a Terminal.app or iTerm2 color profile."};
}

ThemeImportError ThemeImportError::invalidJSON() {
  return {Case::invalidJSON, "The file is not a CorvelSSH theme."};
}

ThemeImportError ThemeImportError::invalidTheme() {
  return {Case::invalidTheme, "The theme is damaged or incomplete."};
}

}  // namespace cvl
