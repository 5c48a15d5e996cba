#pragma once

#include <map>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyShortcut.h"

namespace cvl {

// Why a shortcut cannot go to an action.
struct ShortcutProblem {
  enum class Case { conflict, invalidKey, needsModifier, reserved };
  Case kind = Case::invalidKey;
  // For `conflict`: the action holding the shortcut.
  std::optional<AppAction> holder;

  static ShortcutProblem conflict(AppAction holder) { return {Case::conflict, holder}; }
  static ShortcutProblem of(Case kind) { return {kind, std::nullopt}; }
  // The sentence the shortcut editor shows.
  std::string message() const;
  bool operator==(const ShortcutProblem&) const = default;
};

// The user's overrides on top of the default shortcuts. An entry holding none means the user
// removed the action's shortcut. No entry ever restates the default.
struct ShortcutBindings {
  using Overrides = std::map<AppAction, std::optional<KeyShortcut>>;
  Overrides overrides;

  // Shortcuts of the system, the standard menus and the fixed workspace commands.
  static const std::unordered_set<KeyShortcut>& reserved();

  std::optional<KeyShortcut> shortcut(AppAction action) const;
  bool isOverridden(AppAction action) const { return overrides.count(action) > 0; }
  bool isEmpty() const { return overrides.empty(); }
  // The first action in declaration order, other than `excluded`, whose effective shortcut is
  // on the same keys.
  std::optional<AppAction> actionUsing(const KeyShortcut& shortcut, std::optional<AppAction> excluded) const;
  std::optional<ShortcutProblem> problem(const KeyShortcut& shortcut, AppAction target) const;
  // Key, modifier rule and reserved set; never a conflict.
  static std::optional<ShortcutProblem> basicProblem(const KeyShortcut& shortcut);
  // Changes the bindings only when it returns none.
  std::optional<ShortcutProblem> assign(const std::optional<KeyShortcut>& shortcut, AppAction target,
                                        bool replacingConflict);
  // Records a choice without validation.
  void setOverride(const std::optional<KeyShortcut>& shortcut, AppAction action);
  // Back to the default, taking it back from an action that holds it.
  void reset(AppAction action);
  void resetAll() { overrides.clear(); }
  // Groups of actions sharing an effective shortcut, ordered by their first action's name.
  std::vector<std::vector<AppAction>> conflicts() const;

  // The stored document: compact JSON with sorted member names.
  Bytes save() const;
  // Never fails: unreadable data gives the defaults; bad entries and clashes are dropped.
  static ShortcutBindings decode(const std::optional<Bytes>& data);

  bool operator==(const ShortcutBindings&) const = default;
};

}  // namespace cvl
