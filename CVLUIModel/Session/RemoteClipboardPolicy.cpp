/*
 * Decides whether a remote clipboard request is copied, dropped or put to the user, from a global
 * mode and choices per host. Both are read from the defaults store at construction and written
 * back by the setters. Without a store, everything works in memory only.
 */
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"

#include "CVLCore/Preferences/UserDefaults.h"

namespace cvl {

RemoteClipboardPreferences::RemoteClipboardPreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
  if (!defaults_) return;
  if (const auto mode = defaults_->object(modeKey); mode && mode->is_string()) {
    const auto text = mode->get<std::string>();
    // Other text, "ask" included, leaves the initial mode. These words must match those of
    // rawValue.
    if (text == "always") mode_ = Mode::always;
    if (text == "never") mode_ = Mode::never;
  }
  const auto stored = defaults_->object(hostChoicesKey);
  if (!stored || !stored->is_object()) return;
  // One value that isn't a string discards the whole table, whereas the next loop skips just the
  // entries with a bad id or an unknown word.
  for (const auto& [key, value] : stored->items()) {
    if (!value.is_string()) return;
  }
  for (const auto& [key, value] : stored->items()) {
    const auto host = UUID::fromString(key);
    const auto text = value.get<std::string>();
    if (!host || (text != "allow" && text != "deny")) continue;
    hostChoices_[*host] = text == "allow" ? HostChoice::allow : HostChoice::deny;
  }
}

const char* RemoteClipboardPreferences::rawValue(Mode mode) {
  switch (mode) {
    case Mode::ask:
      return "ask";
    case Mode::always:
      return "always";
    case Mode::never:
      return "never";
  }
  return "ask";
}

void RemoteClipboardPreferences::setMode(Mode mode) {
  // Stored even when the mode is unchanged; only the signal depends on a change.
  if (defaults_) defaults_->setObject(nlohmann::json(rawValue(mode)), modeKey);
  if (mode == mode_) return;
  mode_ = mode;
  emit modeChanged();
}

void RemoteClipboardPreferences::setHostChoices(std::map<UUID, HostChoice> choices) {
  if (choices == hostChoices_) return;
  hostChoices_ = std::move(choices);
  emit hostChoicesChanged();
}

// The global mode wins: under never, a host marked allow still gets drop. Host choices count only
// under ask, where a missing or unknown host leads to a question.
RemoteClipboardPreferences::Decision RemoteClipboardPreferences::decision(const std::optional<UUID>& host) const {
  switch (mode_) {
    case Mode::always:
      return Decision::copy;
    case Mode::never:
      return Decision::drop;
    case Mode::ask:
      break;
  }
  if (!host) return Decision::ask;
  const auto it = hostChoices_.find(*host);
  if (it == hostChoices_.end()) return Decision::ask;
  return it->second == HostChoice::allow ? Decision::copy : Decision::drop;
}

void RemoteClipboardPreferences::setChoice(HostChoice choice, const UUID& host) {
  // Edited as a copy, because setHostChoices compares with the current map and would see no change
  // after an edit in place.
  auto choices = hostChoices_;
  choices[host] = choice;
  setHostChoices(std::move(choices));
  saveHostChoices();
}

void RemoteClipboardPreferences::forgetHostChoices() {
  setHostChoices({});
  saveHostChoices();
}

// Writes the whole table anew, so entries skipped while loading disappear from the store with the
// first save.
void RemoteClipboardPreferences::saveHostChoices() {
  if (!defaults_) return;
  auto stored = nlohmann::json::object();
  for (const auto& [host, choice] : hostChoices_) {
    stored[host.uuidString()] = choice == HostChoice::allow ? "allow" : "deny";
  }
  defaults_->setObject(stored, hostChoicesKey);
}

}  // namespace cvl
