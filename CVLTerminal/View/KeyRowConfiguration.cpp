/*
 * Keeps an ordered list of keys without repeats and within maximumKeys. The constructor and add
 * check both rules through contains, while remove and move take out or reorder entries already
 * there and so cannot break them. The identifier functions turn the list into strings and back,
 * reading through KeyRowKey::parse and the filtering constructor. The keys member is public, so
 * code that writes to it directly has to keep the rules itself.
 */
#include "CVLTerminal/View/KeyRowConfiguration.h"

#include <algorithm>
#include <set>

namespace cvl {

KeyRowConfiguration::KeyRowConfiguration(const std::vector<KeyRowKey>& given) {
  for (const auto& key : given) {
    // The limit counts the keys kept, so repeats in the input use up no room.
    if (static_cast<int>(keys.size()) == maximumKeys) break;
    if (!contains(key)) keys.push_back(key);
  }
}

const std::vector<KeyRowKey>& KeyRowConfiguration::defaultKeys() {
  static const std::vector<KeyRowKey> list = {KeyRowKey::escape(),
                                              KeyRowKey::control(),
                                              KeyRowKey::paste(),
                                              KeyRowKey::tab(),
                                              KeyRowKey::alt(),
                                              KeyRowKey::cursorPad(),
                                              KeyRowKey::symbol("|"),
                                              KeyRowKey::symbol("~"),
                                              KeyRowKey::symbol("/"),
                                              KeyRowKey::symbol("-"),
                                              KeyRowKey::symbol("$"),
                                              KeyRowKey::special(TerminalSpecialKey::home),
                                              KeyRowKey::special(TerminalSpecialKey::end),
                                              KeyRowKey::special(TerminalSpecialKey::pageUp),
                                              KeyRowKey::special(TerminalSpecialKey::pageDown)};
  return list;
}

KeyRowConfiguration KeyRowConfiguration::fromIdentifiers(const std::vector<std::string>& identifiers) {
  std::vector<KeyRowKey> parsed;
  for (const auto& identifier : identifiers) {
    // Identifiers that parse rejects are dropped, and the rest of the list still loads in its
    // order.
    if (auto key = KeyRowKey::parse(identifier)) parsed.push_back(std::move(*key));
  }
  return KeyRowConfiguration(parsed);
}

std::vector<std::string> KeyRowConfiguration::identifiers() const {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const auto& key : keys) out.push_back(key.identifier());
  return out;
}

bool KeyRowConfiguration::contains(const KeyRowKey& key) const {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<KeyRowKey> KeyRowConfiguration::availableKeys() const {
  std::vector<KeyRowKey> out;
  for (const auto& key : KeyRowKey::catalog()) {
    if (!contains(key)) out.push_back(key);
  }
  return out;
}

void KeyRowConfiguration::add(const KeyRowKey& key) {
  if (!contains(key) && static_cast<int>(keys.size()) < maximumKeys) keys.push_back(key);
}

void KeyRowConfiguration::remove(const std::vector<int>& offsets) {
  // The offsets refer to the list as it was before the call. Erasing from the highest down keeps
  // the lower ones valid, and the set stops a repeated offset from erasing a second key.
  const std::set<int, std::greater<>> descending(offsets.begin(), offsets.end());
  for (int offset : descending) {
    if (offset >= 0 && offset < static_cast<int>(keys.size())) keys.erase(keys.begin() + offset);
  }
}

void KeyRowConfiguration::move(const std::vector<int>& offsets, int destination) {
  const std::set<int> valid = [&] {
    std::set<int> inside;
    for (int offset : offsets) {
      if (offset >= 0 && offset < static_cast<int>(keys.size())) inside.insert(offset);
    }
    return inside;
  }();
  std::vector<KeyRowKey> moved;
  int below = 0;
  for (int offset : valid) {
    moved.push_back(keys[offset]);
    if (offset < destination) ++below;
  }
  for (auto it = valid.rbegin(); it != valid.rend(); ++it) keys.erase(keys.begin() + *it);
  // The destination counts positions before the removal. Moving offset 0 of A B C D to destination
  // 3 gives below = 1, inserts at 2 and ends as B C A D.
  const int insertAt = std::clamp(destination - below, 0, static_cast<int>(keys.size()));
  keys.insert(keys.begin() + insertAt, moved.begin(), moved.end());
}

}  // namespace cvl
