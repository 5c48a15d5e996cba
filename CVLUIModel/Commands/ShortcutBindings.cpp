/*
 * Layers the user's choices over the default shortcuts and decides which shortcut an action may
 * take. Lookups read an override first and the default after it, and clashes are judged by the
 * pressed keys, so two different stored shortcuts can collide. Assigning validates before it
 * records, while the raw setter only keeps entries from restating a default. Loading filters
 * stored entries by the same basic rules, then drops overrides until the clashes they cause are
 * gone.
 */
#include "CVLUIModel/Commands/ShortcutBindings.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CVLUIModel/Commands/PlatformKeys.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string ShortcutProblem::message() const {
  switch (kind) {
    case Case::reserved:
      return uiText("This shortcut belongs to the system or the standard menus.");
    case Case::needsModifier:
      return uiText("Add Ctrl+Shift, or both Ctrl and Alt: other combinations are typed into the terminal.");
    case Case::invalidKey:
      return uiText("Use one letter, digit or symbol, or a special key.");
    case Case::conflict:
      return uiText("Already used by \"%1\". Saving moves it here.", {holder ? title(*holder) : std::string()});
  }
  return {};
}

const std::unordered_set<KeyShortcut>& ShortcutBindings::reserved() {
  using M = KeyShortcut::Modifier;
  // Built once, on the first call. Membership is by the stored key and modifiers, not by the keys
  // they become on this desktop, unlike the search for a clash.
  static const std::unordered_set<KeyShortcut> set = [] {
    const std::vector<std::pair<const char*, KeyShortcut::Modifiers>> rows = {
        {"q", {M::command}},
        {"w", {M::command}},
        {"h", {M::command}},
        {"h", {M::option, M::command}},
        {"m", {M::command}},
        {"c", {M::command}},
        {"v", {M::command}},
        {"x", {M::command}},
        {"a", {M::command}},
        {"z", {M::command}},
        {"z", {M::shift, M::command}},
        {"n", {M::command}},
        {"tab", {M::command}},
        {"`", {M::command}},
        {"space", {M::command}},
        {"q", {M::control, M::command}},
        {"f", {M::control, M::command}},
        {"space", {M::control, M::command}},
        {"3", {M::shift, M::command}},
        {"4", {M::shift, M::command}},
        {"5", {M::shift, M::command}},
        {"escape", {M::option, M::command}},
        {"d", {M::command}},
        {"d", {M::shift, M::command}},
        {"w", {M::shift, M::command}},
        {"]", {M::command}},
        {"[", {M::command}},
        {"left", {M::option, M::command}},
        {"right", {M::option, M::command}},
        {"up", {M::option, M::command}},
        {"down", {M::option, M::command}},
        {"return", {M::shift, M::command}},
        {"i", {M::option, M::command}},
    };
    std::unordered_set<KeyShortcut> shortcuts;
    for (const auto& [key, modifiers] : rows) shortcuts.insert(KeyShortcut(key, modifiers));
    return shortcuts;
  }();
  return set;
}

std::optional<KeyShortcut> ShortcutBindings::shortcut(AppAction action) const {
  // An entry holding none is returned as none and does not fall through to the default; that is
  // how a removed shortcut stays removed.
  if (const auto found = overrides.find(action); found != overrides.end()) return found->second;
  return defaultShortcut(action);
}

std::optional<AppAction> ShortcutBindings::actionUsing(const KeyShortcut& wanted,
                                                       std::optional<AppAction> excluded) const {
  for (const AppAction action : allAppActions) {
    // An empty `excluded` equals no action, so every action is then searched.
    if (action == excluded) continue;
    if (const auto effective = shortcut(action); effective && sameKeys(*effective, wanted)) return action;
  }
  return std::nullopt;
}

std::optional<ShortcutProblem> ShortcutBindings::basicProblem(const KeyShortcut& shortcut) {
  using M = KeyShortcut::Modifier;
  if (!KeyShortcut::isValidKey(shortcut.key)) return ShortcutProblem::of(ShortcutProblem::Case::invalidKey);
  const auto& mods = shortcut.modifiers;
  if (!mods.count(M::command) && !(mods.count(M::control) && mods.count(M::option))) {
    return ShortcutProblem::of(ShortcutProblem::Case::needsModifier);
  }
  if (reserved().count(shortcut)) return ShortcutProblem::of(ShortcutProblem::Case::reserved);
  return std::nullopt;
}

std::optional<ShortcutProblem> ShortcutBindings::problem(const KeyShortcut& shortcut, AppAction target) const {
  // Basic problems come first, so a conflict is reported only for a shortcut that is otherwise
  // allowed; assign() relies on this when it overrides a conflict.
  if (auto basic = basicProblem(shortcut)) return basic;
  if (const auto holder = actionUsing(shortcut, target)) return ShortcutProblem::conflict(*holder);
  return std::nullopt;
}

void ShortcutBindings::setOverride(const std::optional<KeyShortcut>& shortcut, AppAction action) {
  const auto fallback = defaultShortcut(action);
  // Two empty values also compare equal: removing the shortcut of an action that has no default
  // erases the entry instead of storing none.
  if (shortcut == fallback) {
    overrides.erase(action);
  } else {
    overrides[action] = shortcut;
  }
}

std::optional<ShortcutProblem> ShortcutBindings::assign(const std::optional<KeyShortcut>& shortcut, AppAction target,
                                                        bool replacingConflict) {
  if (!shortcut) {
    setOverride(std::nullopt, target);
    return std::nullopt;
  }
  if (auto found = problem(*shortcut, target)) {
    if (found->kind != ShortcutProblem::Case::conflict || !replacingConflict) return found;
    // The former holder is left with no shortcut rather than its default, which may be the very
    // one being taken.
    setOverride(std::nullopt, *found->holder);
  }
  setOverride(shortcut, target);
  return std::nullopt;
}

void ShortcutBindings::reset(AppAction action) {
  overrides.erase(action);
  const auto fallback = defaultShortcut(action);
  if (!fallback) return;
  const auto holder = actionUsing(*fallback, action);
  if (!holder) return;
  // Example: B holds A's default. Resetting A sends B to its own default; if a third action C uses
  // that one, B ends with no shortcut, so the reset does not move the clash elsewhere.
  overrides.erase(*holder);
  if (const auto own = defaultShortcut(*holder); own && actionUsing(*own, *holder)) {
    overrides[*holder] = std::nullopt;
  }
}

std::vector<std::vector<AppAction>> ShortcutBindings::conflicts() const {
  std::vector<std::pair<KeyShortcut, std::vector<AppAction>>> groups;
  for (const AppAction action : allAppActions) {
    const auto effective = shortcut(action);
    if (!effective) continue;
    // Grouping goes by pressed keys; a map keyed by the stored shortcut would split actions that
    // clash.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return sameKeys(g.first, *effective); });
    if (group == groups.end()) {
      groups.push_back({*effective, {action}});
    } else {
      group->second.push_back(action);
    }
  }
  std::vector<std::vector<AppAction>> result;
  for (auto& group : groups) {
    if (group.second.size() >= 2) result.push_back(std::move(group.second));
  }
  std::sort(result.begin(), result.end(),
            [](const auto& a, const auto& b) { return rawValue(a.front()) < rawValue(b.front()); });
  return result;
}

Bytes ShortcutBindings::save() const {
  try {
    auto document = nlohmann::json::object();
    for (const auto& [action, shortcut] : overrides) {
      auto stored = nlohmann::json::object();
      // A removed shortcut is stored as an empty object, which decode() reads back as an entry
      // holding none.
      if (shortcut) stored["shortcut"] = *shortcut;
      document[rawValue(action)] = std::move(stored);
    }
    const std::string text = document.dump();
    return Bytes(text.begin(), text.end());
  } catch (const std::exception&) {
    return Bytes{'{', '}'};
  }
}

ShortcutBindings ShortcutBindings::decode(const std::optional<Bytes>& data) {
  ShortcutBindings bindings;
  if (!data) return bindings;
  std::map<std::string, std::optional<KeyShortcut>> stored;
  try {
    const auto document = nlohmann::json::parse(data->begin(), data->end());
    if (!document.is_object()) return bindings;
    for (const auto& [name, value] : document.items()) {
      // One malformed entry discards the whole document: nothing has been copied to `bindings`
      // yet, so the defaults come back.
      if (!value.is_object()) return bindings;
      std::optional<KeyShortcut> shortcut;
      if (const auto member = value.find("shortcut"); member != value.end() && !member->is_null()) {
        shortcut = member->get<KeyShortcut>();
      }
      stored[name] = std::move(shortcut);
    }
  } catch (const std::exception&) {
    return bindings;
  }
  for (const auto& [name, shortcut] : stored) {
    const auto action = appActionFromRawValue(name);
    if (!action) continue;
    const auto fallback = defaultShortcut(*action);
    if (shortcut && (basicProblem(*shortcut) || shortcut == fallback)) continue;
    // With no default to remove, an entry holding none would restate the default.
    if (!shortcut && !fallback) continue;
    bindings.overrides[*action] = shortcut;
  }
  // Each round erases one override, which ends the loop. The groups are computed again because the
  // action falls back to its default, and that may clash with another one.
  for (auto groups = bindings.conflicts(); !groups.empty(); groups = bindings.conflicts()) {
    const auto& group = groups.front();
    // The search runs from the back, so the overridden action declared last gives way.
    const auto withEntry = std::find_if(group.rbegin(), group.rend(),
                                        [&](AppAction action) { return bindings.isOverridden(action); });
    // A clash among defaults alone has no override to erase; without the break the loop would not
    // end.
    if (withEntry == group.rend()) break;
    bindings.overrides.erase(*withEntry);
  }
  return bindings;
}

}  // namespace cvl
