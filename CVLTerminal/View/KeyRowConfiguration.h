#pragma once

#include <string>
#include <vector>

#include "CVLTerminal/View/KeyRowKey.h"

namespace cvl {

// The keys of the on-screen key row in display order: no repeats, at most 48 keys.
struct KeyRowConfiguration {
  static constexpr int maximumKeys = 48;

  KeyRowConfiguration() = default;
  explicit KeyRowConfiguration(const std::vector<KeyRowKey>& keys);

  static const std::vector<KeyRowKey>& defaultKeys();
  static KeyRowConfiguration fromIdentifiers(const std::vector<std::string>& identifiers);

  std::vector<std::string> identifiers() const;
  std::vector<KeyRowKey> availableKeys() const;

  void add(const KeyRowKey& key);
  void remove(const std::vector<int>& offsets);
  void move(const std::vector<int>& offsets, int destination);

  bool contains(const KeyRowKey& key) const;

  std::vector<KeyRowKey> keys;

  bool operator==(const KeyRowConfiguration&) const = default;
};

}  // namespace cvl
