#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "CVLTerminal/View/KeyRowConfiguration.h"

namespace cvl {

// Per-device preferences of terminal input, stored under "terminal.inputPreferences".
struct TerminalPreferences {
  KeyRowConfiguration keyRow = KeyRowConfiguration(KeyRowConfiguration::defaultKeys());
  bool swipeSendsArrows = true;
  bool optionAsMeta = true;
  bool backtickSendsEscape = false;
  bool suggestionsEnabled = true;
  bool historyEnabled = true;

  bool operator==(const TerminalPreferences&) const = default;

  static constexpr const char* storageKey = "terminal.inputPreferences";
  static constexpr const char* didChangeNotification = "TerminalPreferencesDidChange";

  static TerminalPreferences defaults() { return {}; }

  // The value stored under the key (none when nothing is stored) read into preferences.
  static TerminalPreferences load(const std::optional<nlohmann::json>& stored);
  // The six-entry stored form.
  nlohmann::json save() const;

  // Where the shared value is read from at first use and written by `update`: the user
  // defaults of the application, or memory when none is installed.
  struct Storage {
    std::function<std::optional<nlohmann::json>()> read;
    std::function<void(const nlohmann::json&)> write;
  };
  static void setStandardStorage(Storage storage);

  // The shared value; assigning it changes memory only.
  static TerminalPreferences& current();

  // Applies the change to a copy; a different result is stored and announced.
  static void update(const std::function<void(TerminalPreferences&)>& change);

  // Observers of "TerminalPreferencesDidChange", called synchronously by `update`.
  static int addObserver(std::function<void()> observer);
  static void removeObserver(int token);
};

}  // namespace cvl
