/*
 * Gives keys their stored identifiers, their button labels and the fixed lists they are picked
 * from. parse reads back what identifier writes, but takes symbols from symbols() and special keys
 * from specialKeys() and nothing beyond them. catalog puts the six keys that have a kind of their
 * own before those two lists. The lists are function statics, built at first use and then returned
 * by reference.
 */
#include "CVLTerminal/View/KeyRowKey.h"

#include <algorithm>
#include <cctype>

namespace cvl {

std::string KeyRowKey::specialKeyName(TerminalSpecialKey key) {
  switch (key) {
    case TerminalSpecialKey::escape:
      return "esc";
    case TerminalSpecialKey::tab:
      return "tab";
    case TerminalSpecialKey::up:
      return "up";
    case TerminalSpecialKey::down:
      return "down";
    case TerminalSpecialKey::left:
      return "left";
    case TerminalSpecialKey::right:
      return "right";
    case TerminalSpecialKey::home:
      return "home";
    case TerminalSpecialKey::end:
      return "end";
    case TerminalSpecialKey::pageUp:
      return "pgup";
    case TerminalSpecialKey::pageDown:
      return "pgdn";
    default:
      // The function keys are numbered by their distance from f1, so the key nine places after it
      // is named "f10". This needs their enumerators to be consecutive.
      return std::string("f").append(
          std::to_string(static_cast<int>(key) - static_cast<int>(TerminalSpecialKey::f1) + 1));
  }
}

// Payloads count just for the two kinds that carry one. special(TerminalSpecialKey::escape) and
// escape() stay unequal although both have the identifier "esc".
bool KeyRowKey::operator==(const KeyRowKey& other) const {
  if (kind != other.kind) return false;
  if (kind == Case::special) return specialKey == other.specialKey;
  if (kind == Case::symbol) return symbolText == other.symbolText;
  return true;
}

std::string KeyRowKey::identifier() const {
  switch (kind) {
    case Case::special:
      return specialKeyName(specialKey);
    case Case::symbol:
      return "sym:" + symbolText;
    case Case::escape:
      return "esc";
    case Case::tab:
      return "tab";
    case Case::control:
      return "ctrl";
    case Case::alt:
      return "alt";
    case Case::paste:
      return "paste";
    case Case::cursorPad:
      return "cursor";
  }
  return {};
}

std::string KeyRowKey::label() const {
  switch (kind) {
    case Case::special: {
      std::string name = specialKeyName(specialKey);
      // The four navigation keys keep their lower-case names, so "pgup" stays as it is while "f5"
      // becomes "F5".
      const bool lower = specialKey == TerminalSpecialKey::home || specialKey == TerminalSpecialKey::end ||
                         specialKey == TerminalSpecialKey::pageUp ||
                         specialKey == TerminalSpecialKey::pageDown;
      if (!lower) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::toupper(c); });
      }
      return name;
    }
    case Case::symbol:
      return symbolText;
    case Case::cursorPad:
      return "\u2725";
    default:
      return identifier();
  }
}

std::optional<KeyRowKey> KeyRowKey::parse(std::string_view identifier) {
  // The fixed names come first, so "esc" and "tab" give the keys with their own kind and not a
  // special key of the same name.
  if (identifier == "esc") return escape();
  if (identifier == "tab") return tab();
  if (identifier == "ctrl") return control();
  if (identifier == "alt") return alt();
  if (identifier == "paste") return paste();
  if (identifier == "cursor") return cursorPad();
  if (identifier.starts_with("sym:")) {
    const std::string_view rest = identifier.substr(4);
    const auto& all = symbols();
    // A symbol outside the offered list is refused, so stored text cannot bring in an arbitrary
    // label.
    if (std::find(all.begin(), all.end(), rest) == all.end()) return std::nullopt;
    return symbol(std::string(rest));
  }
  // Just the keys in specialKeys() are found here. The arrow keys are not among them, so "up"
  // gives no key.
  for (TerminalSpecialKey key : specialKeys()) {
    if (specialKeyName(key) == identifier) return special(key);
  }
  return std::nullopt;
}

const std::vector<std::string>& KeyRowKey::symbols() {
  static const std::vector<std::string> list = {"|", "~", "/",  "-", "$", "`", "\\", "*", "&", ";",
                                                ":", "'", "\"", "<", ">", "{", "}",  "[", "]", "(",
                                                ")", "#", "!",  "=", "_", "@", "%",  "^"};
  return list;
}

const std::vector<TerminalSpecialKey>& KeyRowKey::specialKeys() {
  static const std::vector<TerminalSpecialKey> list = [] {
    std::vector<TerminalSpecialKey> keys = {TerminalSpecialKey::home, TerminalSpecialKey::end,
                                            TerminalSpecialKey::pageUp, TerminalSpecialKey::pageDown};
    for (int i = static_cast<int>(TerminalSpecialKey::f1); i <= static_cast<int>(TerminalSpecialKey::f12);
         ++i) {
      keys.push_back(static_cast<TerminalSpecialKey>(i));
    }
    return keys;
  }();
  return list;
}

const std::vector<KeyRowKey>& KeyRowKey::catalog() {
  static const std::vector<KeyRowKey> list = [] {
    // The order here is the order in which availableKeys lists the keys. Escape and tab are
    // missing from specialKeys(), so no identifier occurs twice.
    std::vector<KeyRowKey> keys = {escape(), control(), alt(), tab(), paste(), cursorPad()};
    for (TerminalSpecialKey key : specialKeys()) keys.push_back(special(key));
    for (const auto& text : symbols()) keys.push_back(symbol(text));
    return keys;
  }();
  return list;
}

}  // namespace cvl
