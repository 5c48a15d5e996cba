/*
 * Writes a theme as a versioned JSON document and reads one back. Reading goes from cheap checks
 * to costly ones: size, nesting, parsing, header, then the theme itself, and each stage relies on
 * the one before. Names are cleaned only on the way in, so a theme may come back with a different
 * name or font name than was written.
 */
#include "CVLTerminal/Themes/CorvelThemeFile.h"

#include <cmath>
#include <limits>
#include <optional>

#include "CVLCore/Network/OutsideJSON.h"
#include "CVLTerminal/Themes/ThemeDecodingError.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeImporter.h"
#include "CVLTerminal/Themes/ThemeText.h"

namespace cvl {

namespace {

// Finds the deepest nesting in a plain byte scan that skips strings: {"a":[1,"]"]} gives 2.
// Bracket kinds are not matched and syntax is left to the parser.
std::size_t nestingDepth(ByteView data) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (std::uint8_t c : data) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// An integral JSON number that fits in 64 bits.
std::optional<std::int64_t> integerValue(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // is_number_integer also holds for unsigned numbers, and one above the int64 maximum would
    // turn negative.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 1.0 is taken as 1, while 1.5 is refused. The bound lies just under 2^63, about 9.223e18, so
    // the cast is defined.
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

CorvelThemeFile::Header decodeHeader(const nlohmann::json& document) {
  if (!document.is_object()) throw ThemeImportError::invalidJSON();
  const auto format = document.find("format");
  const auto version = document.find("version");
  if (format == document.end() || !format->is_string() || version == document.end()) {
    throw ThemeImportError::invalidJSON();
  }
  const auto number = integerValue(*version);
  if (!number) throw ThemeImportError::invalidJSON();
  return {format->get<std::string>(), *number};
}

}  // namespace

Bytes CorvelThemeFile::encode(const TerminalTheme& theme) {
  const nlohmann::json document{{"format", format}, {"version", version}, {"theme", theme.toJSON()}};
  return bytesFromString(document.dump(2));
}

TerminalTheme CorvelThemeFile::decode(ByteView data) {
  ThemeImporter::checkSize(data);
  if (nestingDepth(data) > maxJSONDepth) throw ThemeImportError::invalidJSON();
  const auto document = OutsideJSON::parse(data);
  if (document.is_discarded()) throw ThemeImportError::invalidJSON();
  const Header header = decodeHeader(document);
  // The format comes first, so a foreign file with another version number is reported as invalid,
  // not as unsupported.
  if (header.format != format) throw ThemeImportError::invalidJSON();
  if (header.version != version) throw ThemeImportError::unsupportedVersion(header.version);

  // Looked up after the version check, so a file of another version reports that version whatever
  // its theme holds.
  const auto themeMember = document.find("theme");
  if (themeMember == document.end()) throw ThemeImportError::invalidTheme();
  TerminalTheme theme = [&] {
    try {
      return TerminalTheme::fromJSON(*themeMember);
    } catch (const ThemeDecodingError&) {
      throw ThemeImportError::invalidTheme();
    }
  }();
  std::string name = ThemeText::cleanedName(theme.name());
  // A name left empty by cleaning is an error, but an empty font name falls back to the default.
  if (name.empty()) throw ThemeImportError::invalidTheme();
  std::string fontName = ThemeText::cleanedName(theme.fontName());
  theme.setName(std::move(name));
  theme.setFontName(fontName.empty() ? std::string(TerminalTheme::defaultFontName) : std::move(fontName));
  return theme;
}

}  // namespace cvl
