#pragma once

#include <optional>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Remappings of hardware-keyboard keys to Escape.
namespace HardwareKeyMapping {

// An option set of modifier keys: command (1), option (2), control (4), shift (8).
struct Modifiers {
  int rawValue = 0;

  static constexpr Modifiers command() { return {1}; }
  static constexpr Modifiers option() { return {2}; }
  static constexpr Modifiers control() { return {4}; }
  static constexpr Modifiers shift() { return {8}; }

  constexpr Modifiers operator|(Modifiers other) const { return {rawValue | other.rawValue}; }
  constexpr Modifiers operator&(Modifiers other) const { return {rawValue & other.rawValue}; }
  constexpr bool contains(Modifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool isEmpty() const { return rawValue == 0; }
  bool operator==(const Modifiers&) const = default;
};

// The bytes that replace the key, or none when the key goes its ordinary way.
std::optional<Bytes> bytes(std::string_view characters, Modifiers modifiers, bool backtickSendsEscape);

}  // namespace HardwareKeyMapping

}  // namespace cvl
