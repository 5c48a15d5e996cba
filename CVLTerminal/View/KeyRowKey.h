/*
 * Describes a key as a kind plus a payload that two of the kinds use. The factories are the
 * ordinary way to make one and fill an unused payload with its default. identifier and parse form
 * a pair for storage, while label is for display and cannot be read back.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLTerminal/View/TerminalInput.h"

namespace cvl {

// One key of the on-screen key row.
struct KeyRowKey {
  enum class Case { special, symbol, escape, tab, control, alt, paste, cursorPad };

  Case kind = Case::escape;
  TerminalSpecialKey specialKey = TerminalSpecialKey::escape;  // payload of `special`
  std::string symbolText;                                      // payload of `symbol`

  static KeyRowKey special(TerminalSpecialKey key) { return {Case::special, key, {}}; }
  static KeyRowKey symbol(std::string text) {
    return {Case::symbol, TerminalSpecialKey::escape, std::move(text)};
  }
  static KeyRowKey escape() { return {Case::escape, TerminalSpecialKey::escape, {}}; }
  static KeyRowKey tab() { return {Case::tab, TerminalSpecialKey::escape, {}}; }
  static KeyRowKey control() { return {Case::control, TerminalSpecialKey::escape, {}}; }
  static KeyRowKey alt() { return {Case::alt, TerminalSpecialKey::escape, {}}; }
  static KeyRowKey paste() { return {Case::paste, TerminalSpecialKey::escape, {}}; }
  static KeyRowKey cursorPad() { return {Case::cursorPad, TerminalSpecialKey::escape, {}}; }

  std::string identifier() const;
  std::string label() const;
  // Gives nothing for a name it does not know, so callers have to handle a key that has gone
  // missing.
  static std::optional<KeyRowKey> parse(std::string_view identifier);

  static const std::vector<std::string>& symbols();
  static const std::vector<TerminalSpecialKey>& specialKeys();
  static const std::vector<KeyRowKey>& catalog();

  // The special key's stored name ("esc", "pgup", "f10" ...).
  static std::string specialKeyName(TerminalSpecialKey key);

  // Written out because a defaulted comparison would also compare the payloads that the kind does
  // not use.
  bool operator==(const KeyRowKey& other) const;
};

}  // namespace cvl
