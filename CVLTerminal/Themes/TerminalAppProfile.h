#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/PropertyList.h"
#include "CVLTerminal/Themes/TerminalColor.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

// Reads Terminal.app profiles (".terminal"): a property-list dictionary whose colours and font are
// keyed archives of NSColor and NSFont. Failures are ThemeImportError.
struct TerminalAppProfile {
  struct RawColor {
    TerminalColor color;
    double alpha;
    bool operator==(const RawColor&) const = default;
  };

  struct FontChoice {
    std::string name;
    double size;
    bool operator==(const FontChoice&) const = default;
  };

  static constexpr std::size_t maxArchiveBytes = 32768;

  // The 16 palette keys, "ANSIBlackColor" … "ANSIBrightWhiteColor", and the colours of absent keys.
  static const std::array<std::string, TerminalTheme::ansiCount>& ansiKeys();
  static const std::array<TerminalColor, TerminalTheme::ansiCount>& defaultANSI();

  static TerminalTheme makeTheme(ByteView data, const std::string& fallbackName);

  // None when the key is absent; invalidColor with the key when its entry cannot be read.
  static std::optional<RawColor> color(const PropertyListValue::Dictionary& profile, const std::string& key);
  // An NSColor archive, gray and RGB taken as sRGB, CMYK and catalog colours converted.
  static std::optional<RawColor> decodeColor(ByteView archive);
  // An NSColor archive read through ArchivedColor only.
  static std::optional<RawColor> decodeArchivedColor(ByteView archive);
  // 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGB, alpha) components.
  static std::optional<RawColor> rawColor(const std::vector<double>& components);
  // None when the archive holds no usable font; invalidTheme when the entry is no openable archive.
  static std::optional<FontChoice> decodeFont(const PropertyListValue& entry);
};

}  // namespace cvl
