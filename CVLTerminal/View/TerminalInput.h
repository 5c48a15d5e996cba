#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Named keys without a printable character; the raw value is the position.
enum class TerminalSpecialKey : int {
  escape,
  tab,
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

inline constexpr std::array<TerminalSpecialKey, 22> allTerminalSpecialKeys() {
  std::array<TerminalSpecialKey, 22> keys{};
  for (int i = 0; i < 22; ++i) keys[i] = static_cast<TerminalSpecialKey>(i);
  return keys;
}

// Byte sequences for keys and typed text with the Control and Alt modifiers.
namespace TerminalInput {

Bytes specialKeyBytes(TerminalSpecialKey key, bool applicationCursor, bool control, bool alt);

// The Control combination of one character (one extended grapheme cluster given as UTF-8).
std::optional<std::uint8_t> controlByte(std::string_view character);

Bytes controlBytes(std::string_view text);

Bytes textBytes(std::string_view text, bool control, bool alt);

}  // namespace TerminalInput

}  // namespace cvl
