#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVLUIModel/Commands/KeyShortcut.h"
#include "CVLUIModel/Commands/PlatformKeys.h"

class QKeyEvent;
typedef struct _XDisplay Display;
typedef struct _XkbDesc* XkbDescPtr;

namespace cvl {

// A pressed key: Qt's key code and, when the layout can tell, the key's unshifted character.
struct PressedKey {
  int key = 0;
  std::optional<std::string> character;
};

// The keys of a press: Ctrl, Alt and Shift and the unshifted key name (Super, keypad and
// other flags are ignored); none for a key that no shortcut names.
std::optional<PlatformKeys> platformKeysFromEvent(const PressedKey& key, Qt::KeyboardModifiers modifiers);

// The stored form a press records as, or none when the key is no valid key name. No modifier
// rule applies here.
std::optional<KeyShortcut> keyShortcutFromEvent(const PressedKey& key, Qt::KeyboardModifiers modifiers);

// The key sequence of a shortcut on this desktop, or none for a key that is neither named nor
// one character.
std::optional<QKeySequence> keyboardShortcut(const KeyShortcut& shortcut);
QKeySequence keySequence(const PlatformKeys& keys);
// The shortcut as the desktop writes it ("Ctrl+Shift+K"); empty when it has no key sequence.
QString nativeText(const KeyShortcut& shortcut);

// The keys of a standard menu command (Quit "q", Minimize "m"): command with the key.
QKeySequence standardMenuKeys(const char* key);

// The unshifted character of a physical key in the active layout (its level-0 symbol).
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // `keycode` and `state` as the window system reports them with a press.
  virtual std::optional<std::string> unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const = 0;
};

// The X keyboard's layout. The map is read once and again after the server announces a new
// keyboard or key map, so a press costs no round trip.
class XkbKeyboardLayout final : public KeyboardLayout {
 public:
  // Does not own the display.
  explicit XkbKeyboardLayout(Display* display);
  ~XkbKeyboardLayout() override;
  // The application's display, refreshed through the application's X events; none off X
  // (Wayland), where presses are read as Qt reports them.
  static std::shared_ptr<XkbKeyboardLayout> forApplication();
  // A connection of its own to the named display, refreshed through its own events; none
  // when it cannot be opened.
  static std::shared_ptr<XkbKeyboardLayout> open(const std::string& displayName);
  std::optional<std::string> unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const override;
  // Forgets the cached map; the next lookup reads it again.
  void invalidate() const;
  // How often the map was read from the server.
  int mapReads() const { return mapReads_; }

 private:
  class Watcher;
  void drainOwnEvents() const;

  Display* display_;
  bool owned_ = false;
  int xkbEventBase_ = -1;
  mutable XkbDescPtr keyboard_ = nullptr;
  mutable int mapReads_ = 0;
  std::unique_ptr<Watcher> watcher_;
};

// The press of a key event: the layout's unshifted character when it knows the key.
PressedKey pressedKey(const QKeyEvent& event, const KeyboardLayout* layout);

}  // namespace cvl
