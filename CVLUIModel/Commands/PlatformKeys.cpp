/*
 * Translates a shortcut's four stored modifiers into three pressed ones and back; several stored
 * forms give the same press, so shortcuts are compared after translation.
 */
#include "CVLUIModel/Commands/PlatformKeys.h"

namespace cvl {

using M = KeyShortcut::Modifier;

bool isControlFreeKey(const std::string& key) { return key == ","; }

bool PlatformKeys::mayBind() const {
  if (isControlFreeKey(key) || key == "pageup" || key == "pagedown") return control;
  return control && (shift || alt);
}

PlatformKeys platformKeys(const KeyShortcut& shortcut) {
  const auto has = [&](M modifier) { return shortcut.modifiers.count(modifier) > 0; };
  PlatformKeys keys;
  keys.key = shortcut.key;
  if (isControlFreeKey(shortcut.key)) {
    keys.control = has(M::command) || has(M::control);
    keys.shift = has(M::shift);
    keys.alt = has(M::option);
  } else if (has(M::command)) {
    // Any further modifier turns on Alt: command+shift+k and command+option+k both give
    // Ctrl+Shift+Alt+k, so which one was stored is lost.
    keys.control = true;
    keys.shift = true;
    keys.alt = has(M::shift) || has(M::option) || has(M::control);
  } else {
    keys.control = has(M::control);
    keys.shift = has(M::shift);
    keys.alt = has(M::option);
  }
  return keys;
}

KeyShortcut shortcutForKeys(const PlatformKeys& keys) {
  KeyShortcut::Modifiers modifiers;
  if (isControlFreeKey(keys.key)) {
    if (keys.control) modifiers.insert(M::command);
    if (keys.shift) modifiers.insert(M::shift);
    if (keys.alt) modifiers.insert(M::option);
  } else if (keys.control && keys.shift) {
    // Ctrl+Shift goes back to command, although control+shift means the same press; Alt then
    // becomes shift, one of the three modifiers that platformKeys() turns into Alt beside command.
    modifiers.insert(M::command);
    if (keys.alt) modifiers.insert(M::shift);
  } else {
    if (keys.control) modifiers.insert(M::control);
    if (keys.shift) modifiers.insert(M::shift);
    if (keys.alt) modifiers.insert(M::option);
  }
  return KeyShortcut::verbatim(keys.key, std::move(modifiers));
}

bool sameKeys(const KeyShortcut& a, const KeyShortcut& b) { return platformKeys(a) == platformKeys(b); }

}  // namespace cvl
