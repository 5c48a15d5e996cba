/*
 * Keeps one shared set of preferences for the process, together with its storage callbacks and its
 * observers. The value is read through the storage on first use, and later reads come from memory.
 * A change goes through a copy, which is compared, put in place, written out and then announced,
 * in that order. No lock guards the shared state.
 */
#include "CVLTerminal/View/TerminalPreferences.h"

#include <algorithm>

namespace cvl {

namespace {

struct Shared {
  TerminalPreferences::Storage storage;
  std::optional<TerminalPreferences> current;
  std::map<int, std::function<void()>> observers;
  int nextToken = 1;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

// A missing key or a value that isn't boolean leaves the flag as the caller set it, which in load
// is the default.
void readFlag(const nlohmann::json& stored, const char* key, bool& flag) {
  auto it = stored.find(key);
  if (it != stored.end() && it->is_boolean()) flag = it->get<bool>();
}

}  // namespace

TerminalPreferences TerminalPreferences::load(const std::optional<nlohmann::json>& stored) {
  TerminalPreferences value;
  if (!stored || !stored->is_object()) return value;
  if (auto row = stored->find("keyRow"); row != stored->end() && row->is_array()) {
    const bool allTexts =
        std::all_of(row->begin(), row->end(), [](const auto& item) { return item.is_string(); });
    // A single item that isn't a string keeps the whole default row, as the conversion to strings
    // would throw on it.
    if (allTexts) value.keyRow = KeyRowConfiguration::fromIdentifiers(row->get<std::vector<std::string>>());
  }
  readFlag(*stored, "swipeSendsArrows", value.swipeSendsArrows);
  readFlag(*stored, "optionAsMeta", value.optionAsMeta);
  readFlag(*stored, "backtickSendsEscape", value.backtickSendsEscape);
  readFlag(*stored, "suggestionsEnabled", value.suggestionsEnabled);
  readFlag(*stored, "historyEnabled", value.historyEnabled);
  return value;
}

nlohmann::json TerminalPreferences::save() const {
  return {{"keyRow", keyRow.identifiers()},
          {"swipeSendsArrows", swipeSendsArrows},
          {"optionAsMeta", optionAsMeta},
          {"backtickSendsEscape", backtickSendsEscape},
          {"suggestionsEnabled", suggestionsEnabled},
          {"historyEnabled", historyEnabled}};
}

void TerminalPreferences::setStandardStorage(Storage storage) { shared().storage = std::move(storage); }

TerminalPreferences& TerminalPreferences::current() {
  auto& state = shared();
  // The storage is read once, so storage installed after the first use serves later writes but
  // doesn't replace the value in memory.
  if (!state.current) state.current = load(state.storage.read ? state.storage.read() : std::nullopt);
  return *state.current;
}

void TerminalPreferences::update(const std::function<void(TerminalPreferences&)>& change) {
  TerminalPreferences copy = current();
  change(copy);
  // A change that alters nothing is neither written nor announced.
  if (copy == current()) return;
  current() = copy;
  auto& state = shared();
  if (state.storage.write) state.storage.write(copy.save());
  // Observers may add or remove observers while being called.
  const auto observers = state.observers;
  for (const auto& [token, observer] : observers) {
    // The loop runs over a copy, so an observer removed by an earlier one is skipped here, and one
    // added meanwhile first hears of the next change.
    if (shared().observers.count(token)) observer();
  }
}

int TerminalPreferences::addObserver(std::function<void()> observer) {
  auto& state = shared();
  // Tokens count up from 1, so removing an observer doesn't free its token for another.
  const int token = state.nextToken++;
  state.observers.emplace(token, std::move(observer));
  return token;
}

void TerminalPreferences::removeObserver(int token) { shared().observers.erase(token); }

}  // namespace cvl
