#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// One key, named by a short text, and a set of modifiers, as stored. What the modifiers mean
// on this desktop is PlatformKeys; screens show the keys with nativeText.
struct KeyShortcut {
  enum class Modifier { control, option, shift, command };
  // Ordered control, option, shift, command.
  using Modifiers = std::set<Modifier>;

  struct NamedKey {
    const char* name;
    const char* symbol;
  };
  // "return", "tab", "space", "delete", "escape", "up", "down", "left", "right", in that order.
  static const std::vector<NamedKey>& namedKeys();

  std::string key;
  Modifiers modifiers;

  KeyShortcut() = default;
  // A one-character key is stored lower-cased; any other text unchanged.
  KeyShortcut(std::string_view key, Modifiers modifiers);
  // Takes the key exactly as given.
  static KeyShortcut verbatim(std::string key, Modifiers modifiers);

  static bool isValidKey(std::string_view key);
  // Menu style: the modifier symbols in order, then the key's symbol or the key upper-cased.
  std::string displayText() const;

  bool operator==(const KeyShortcut&) const = default;
};

std::string rawValue(KeyShortcut::Modifier modifier);
std::optional<KeyShortcut::Modifier> modifierFromRawValue(std::string_view text);
const char* symbol(KeyShortcut::Modifier modifier);

// {"key": …, "modifiers": [ … ]}; decoding takes the key as stored and throws on anything else.
void to_json(nlohmann::json& document, const KeyShortcut& shortcut);
void from_json(const nlohmann::json& document, KeyShortcut& shortcut);

}  // namespace cvl

template <>
struct std::hash<cvl::KeyShortcut> {
  std::size_t operator()(const cvl::KeyShortcut& shortcut) const noexcept;
};
