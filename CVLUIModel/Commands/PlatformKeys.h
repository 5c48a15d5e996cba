#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLUIModel/Commands/KeyShortcut.h"

namespace cvl {

// The keys a shortcut means on this desktop. Stored shortcuts keep their four modifiers;
// application commands live where the desktop's terminals keep theirs:
// - command is Ctrl+Shift, and command with any further modifier is Ctrl+Shift+Alt, so that
//   Ctrl+letter, Alt+letter and Ctrl+Alt+letter stay with the programs in the terminal;
// - on keys no shell reads with Ctrl (the comma), command is Ctrl alone and shift stays Shift;
// - without command, control is Ctrl, option Alt and shift Shift.
// Super is never used: the desktop owns it.
struct PlatformKeys {
  bool control = false;
  bool alt = false;
  bool shift = false;
  // The shortcut's key name: one of the named keys, a character, or "pageup"/"pagedown"
  // for the fixed extra keys of the session commands.
  std::string key;

  bool operator==(const PlatformKeys&) const = default;
  // Both physical modifiers that may start an application command are down.
  bool mayBind() const;
};

PlatformKeys platformKeys(const KeyShortcut& shortcut);
// The stored form a press records as: the one whose keys are the press.
KeyShortcut shortcutForKeys(const PlatformKeys& keys);
// Both shortcuts are the same keys here, though their stored modifiers may differ.
bool sameKeys(const KeyShortcut& a, const KeyShortcut& b);
// Keys no shell or full-screen program reads with Ctrl alone.
bool isControlFreeKey(const std::string& key);

}  // namespace cvl
