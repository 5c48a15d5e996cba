#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVLUI/Commands/KeyShortcut.h"

class QKeyEvent;
typedef struct _XDisplay Display;

namespace cvl {

// A pressed key: Qt's key code and, when the layout can tell, the key's unshifted character.
struct PressedKey {
  int key = 0;
  std::optional<std::string> character;
};

// The key and modifiers of a press as a shortcut, or none when the key is no valid key name.
// Command is Meta (Super); keypad and other flags are ignored; no modifier rule applies here.
std::optional<KeyShortcut> keyShortcutFromEvent(const PressedKey& key, Qt::KeyboardModifiers modifiers);

// The key sequence of a shortcut, or none for a key that is neither named nor one character.
std::optional<QKeySequence> keyboardShortcut(const KeyShortcut& shortcut);

// The unshifted character of a physical key in the active layout (its level-0 symbol).
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // `keycode` and `state` as the window system reports them with a press.
  virtual std::optional<std::string> unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const = 0;
};

// The X keyboard's layout, read from the server at each lookup so layout changes count at once.
class XkbKeyboardLayout final : public KeyboardLayout {
 public:
  // Does not own the display.
  explicit XkbKeyboardLayout(Display* display) : display_(display) {}
  ~XkbKeyboardLayout() override;
  // The application's display; none off X.
  static std::shared_ptr<XkbKeyboardLayout> forApplication();
  // A connection of its own to the named display; none when it cannot be opened.
  static std::shared_ptr<XkbKeyboardLayout> open(const std::string& displayName);
  std::optional<std::string> unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const override;

 private:
  Display* display_;
  bool owned_ = false;
};

// The press of a key event: the layout's unshifted character when it knows the key.
PressedKey pressedKey(const QKeyEvent& event, const KeyboardLayout* layout);

}  // namespace cvl
