/*
 * Holds the window's navigation state, announces changes by signal and writes the lasting parts to
 * the key-value store. Every change of bindings goes through setShortcuts and every change of
 * recents through setRecents; these assign, save and then emit, so a listener finds both the
 * member and the store up to date. The constructor loads the stored values without emitting
 * anything.
 */
#include "CVLUIModel/Commands/NavigationState.h"

#include <nlohmann/json.hpp>
#include <set>

#include "CVLUIModel/Commands/PaletteRanker.h"

namespace cvl {

// A null store is replaced by one in memory, so the other methods can use store_ without a check.
NavigationState::NavigationState(std::shared_ptr<KeyValueStore> store, QObject* parent)
    : QObject(parent), store_(store ? std::move(store) : std::make_shared<InMemoryStore>()) {
  shortcuts_ = ShortcutBindings::decode(store_->data(shortcutsKey));
  if (const auto data = store_->data(recentsKey)) {
    // Text that is not JSON, or not an array of strings, throws and leaves the recents empty
    // instead of failing the construction.
    try {
      const auto document = nlohmann::json::parse(data->begin(), data->end());
      recents_ = document.get<std::vector<std::string>>();
    } catch (const std::exception&) {
      recents_.clear();
    }
  }
  const auto side = store_->data(sidePanelKey);
  // Only the single byte 0x01 means shown; a missing value or any other content means hidden.
  showingSidePanel_ = side && side->size() == 1 && (*side)[0] == 0x01;
}

void NavigationState::setShowingPalette(bool showing) {
  // Returning on an equal value keeps a listener that sets the same value again from causing an
  // endless round of signals.
  if (showingPalette_ == showing) return;
  showingPalette_ = showing;
  emit showingPaletteChanged();
}

void NavigationState::setPaletteMode(PaletteMode mode) {
  if (paletteMode_ == mode) return;
  paletteMode_ = mode;
  emit paletteModeChanged();
}

void NavigationState::setShowingSidePanel(bool showing) {
  // Compared before the assignment, because saving happens on every call but the signal only on a
  // real change.
  const bool changed = showingSidePanel_ != showing;
  showingSidePanel_ = showing;
  saveSidePanel();
  if (changed) emit showingSidePanelChanged();
}

void NavigationState::toggleSidePanel() {
  showingSidePanel_ = !showingSidePanel_;
  saveSidePanel();
  emit showingSidePanelChanged();
}

void NavigationState::saveSidePanel() {
  store_->set(Bytes{static_cast<std::uint8_t>(showingSidePanel_ ? 0x01 : 0x00)}, sidePanelKey);
}

void NavigationState::setRequest(std::optional<Request> request) {
  if (request_ == request) return;
  request_ = std::move(request);
  emit requestChanged();
}

void NavigationState::setRecordingShortcut(bool recording) {
  if (isRecordingShortcut_ == recording) return;
  isRecordingShortcut_ = recording;
  emit isRecordingShortcutChanged();
}

void NavigationState::setShortcuts(ShortcutBindings bindings) {
  const bool changed = shortcuts_ != bindings;
  shortcuts_ = std::move(bindings);
  // With no bindings left, no value is stored, in place of an encoded empty set.
  if (shortcuts_.isEmpty()) {
    store_->set(std::nullopt, shortcutsKey);
  } else {
    store_->set(shortcuts_.save(), shortcutsKey);
  }
  if (changed) emit shortcutsChanged();
}

std::optional<ShortcutProblem> NavigationState::setShortcut(const std::optional<KeyShortcut>& shortcut,
                                                            AppAction action, bool replacingConflict) {
  // Works on a copy, so a refused shortcut leaves the current bindings, the store and the
  // listeners untouched.
  ShortcutBindings copy = shortcuts_;
  if (auto problem = copy.assign(shortcut, action, replacingConflict)) return problem;
  setShortcuts(std::move(copy));
  return std::nullopt;
}

void NavigationState::resetShortcut(AppAction action) {
  ShortcutBindings copy = shortcuts_;
  copy.reset(action);
  setShortcuts(std::move(copy));
}

void NavigationState::resetAllShortcuts() { setShortcuts(ShortcutBindings{}); }

void NavigationState::setRecents(std::vector<std::string> recents) {
  const bool changed = recents_ != recents;
  recents_ = std::move(recents);
  saveRecents();
  if (changed) emit recentsChanged();
}

void NavigationState::saveRecents() {
  try {
    const std::string text = nlohmann::json(recents_).dump();
    store_->set(Bytes(text.begin(), text.end()), recentsKey);
  } catch (const std::exception&) {
    // dump() throws on text that is not valid UTF-8. The store then gets no value, while the list
    // in memory stays in use.
    store_->set(std::nullopt, recentsKey);
  }
}

void NavigationState::recordRecent(const PaletteAction& action) {
  const auto id = action.recentID();
  // Actions without a recent id, such as switching sessions, leave the list as it is.
  if (!id) return;
  setRecents(RecentList::adding(*id, recents_, recentLimit));
}

// Splits each id at its first colon: "host:" plus a UUID is kept only while that UUID is in the
// library. Kinds outside recordKinds, such as "app" and "quick", have no record to check and stay;
// an id without a colon is dropped.
void NavigationState::pruneRecents(const Library& library) {
  std::set<std::string> known;
  for (const auto& host : library.hosts) known.insert(host.id.uuidString());
  for (const auto& group : library.groups) known.insert(group.id.uuidString());
  for (const auto& snippet : library.snippets) known.insert(snippet.id.uuidString());
  // These kinds must match the prefixes that PaletteAction::recentID writes; a record kind left
  // out here would never be pruned.
  static const std::set<std::string> recordKinds = {"host", "files", "edit", "group", "snippet", "snippet-hosts"};
  std::vector<std::string> kept;
  for (const auto& id : recents_) {
    const auto colon = id.find(':');
    if (colon == std::string::npos) continue;
    if (recordKinds.count(id.substr(0, colon)) && !known.count(id.substr(colon + 1))) continue;
    kept.push_back(id);
  }
  // Without this test every call would write the store, since setRecents saves even an equal list.
  if (kept == recents_) return;
  setRecents(std::move(kept));
}

}  // namespace cvl
