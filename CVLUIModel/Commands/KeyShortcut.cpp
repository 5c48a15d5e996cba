/*
 * Defines how a shortcut is named, checked, shown, stored as JSON and hashed. The constructor
 * lower-cases a single character, while verbatim and from_json keep the text as it is, so a
 * decoded shortcut can hold a key that isValidKey refuses. The modifier set is ordered, which
 * gives display text and JSON a fixed modifier order.
 */
#include "CVLUIModel/Commands/KeyShortcut.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "CVLBase/Text/Text.h"

using namespace cvl::Text;

namespace cvl {

const std::vector<KeyShortcut::NamedKey>& KeyShortcut::namedKeys() {
  static const std::vector<NamedKey> keys = {
      {"return", "\u21A9"}, {"tab", "\u21E5"},  {"space", "Space"}, {"delete", "\u232B"}, {"escape", "\u238B"},
      {"up", "\u2191"},     {"down", "\u2193"}, {"left", "\u2190"}, {"right", "\u2192"},
  };
  return keys;
}

namespace {

// The pointer leads into the static table and stays valid for the rest of the run; null means the
// key has no name.
const KeyShortcut::NamedKey* namedKey(std::string_view key) {
  for (const auto& named : KeyShortcut::namedKeys()) {
    if (key == named.name) return &named;
  }
  return nullptr;
}

}  // namespace

// "K" becomes "k", but "Return" stays as it is and so does not match the name "return".
KeyShortcut::KeyShortcut(std::string_view key, Modifiers modifiers)
    : key(characterCount(key) == 1 ? lowercased(key) : std::string(key)), modifiers(std::move(modifiers)) {}

KeyShortcut KeyShortcut::verbatim(std::string key, Modifiers modifiers) {
  KeyShortcut shortcut;
  shortcut.key = std::move(key);
  shortcut.modifiers = std::move(modifiers);
  return shortcut;
}

// Accepts a table name or one visible ASCII character that lower-casing leaves alone: "k" and "/"
// pass, "K" does not. A blank is 0x20 and fails; that key is called "space".
bool KeyShortcut::isValidKey(std::string_view key) {
  if (namedKey(key)) return true;
  if (characterCount(key) != 1) return false;
  const auto values = scalars(key);
  // The size test makes sure values[0] exists and is the whole key.
  if (values.size() != 1 || values[0] < 0x21 || values[0] > 0x7E) return false;
  return lowercased(key) == key;
}

std::string KeyShortcut::displayText() const {
  std::string text;
  for (const Modifier modifier : modifiers) text += symbol(modifier);
  if (const auto* named = namedKey(key)) {
    text += named->symbol;
  } else {
    text += uppercased(key);
  }
  return text;
}

std::string rawValue(KeyShortcut::Modifier modifier) {
  switch (modifier) {
    case KeyShortcut::Modifier::control:
      return "control";
    case KeyShortcut::Modifier::option:
      return "option";
    case KeyShortcut::Modifier::shift:
      return "shift";
    case KeyShortcut::Modifier::command:
      return "command";
  }
  // Reached only by a value outside the four enumerators.
  return {};
}

std::optional<KeyShortcut::Modifier> modifierFromRawValue(std::string_view text) {
  for (const auto modifier : {KeyShortcut::Modifier::control, KeyShortcut::Modifier::option,
                              KeyShortcut::Modifier::shift, KeyShortcut::Modifier::command}) {
    // Comparing with rawValue keeps reading and writing in step; the match is exact, including
    // case.
    if (text == rawValue(modifier)) return modifier;
  }
  return std::nullopt;
}

const char* symbol(KeyShortcut::Modifier modifier) {
  switch (modifier) {
    case KeyShortcut::Modifier::control:
      return "\u2303";
    case KeyShortcut::Modifier::option:
      return "\u2325";
    case KeyShortcut::Modifier::shift:
      return "\u21E7";
    case KeyShortcut::Modifier::command:
      return "\u2318";
  }
  return "";
}

void to_json(nlohmann::json& document, const KeyShortcut& shortcut) {
  auto modifiers = nlohmann::json::array();
  for (const auto modifier : shortcut.modifiers) modifiers.push_back(rawValue(modifier));
  document = nlohmann::json{{"key", shortcut.key}, {"modifiers", std::move(modifiers)}};
}

// The target is assigned last, so it is unchanged when decoding throws. A missing member makes
// at() throw the JSON library's own exception, not invalid_argument; both derive from
// std::exception.
void from_json(const nlohmann::json& document, KeyShortcut& shortcut) {
  if (!document.is_object()) throw std::invalid_argument("shortcut is not an object");
  const auto& key = document.at("key");
  const auto& modifiers = document.at("modifiers");
  if (!key.is_string() || !modifiers.is_array()) throw std::invalid_argument("malformed shortcut");
  KeyShortcut::Modifiers set;
  for (const auto& name : modifiers) {
    if (!name.is_string()) throw std::invalid_argument("modifier is not text");
    const auto modifier = modifierFromRawValue(name.get<std::string>());
    if (!modifier) throw std::invalid_argument("unknown modifier");
    // A modifier listed twice collapses into one entry.
    set.insert(*modifier);
  }
  shortcut = KeyShortcut::verbatim(key.get<std::string>(), std::move(set));
}

}  // namespace cvl

std::size_t std::hash<cvl::KeyShortcut>::operator()(const cvl::KeyShortcut& shortcut) const noexcept {
  std::size_t mask = 0;
  // Each modifier sets its own bit: control and command give 1 | 8 = 9. The multiplication spreads
  // this small mask over the word before it is mixed with the key's hash; with no modifiers the
  // key's hash is left as it is.
  for (const auto modifier : shortcut.modifiers) mask |= std::size_t{1} << static_cast<int>(modifier);
  return std::hash<std::string>{}(shortcut.key) ^ (mask * 0x9E3779B97F4A7C15ull);
}
