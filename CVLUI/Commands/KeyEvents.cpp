/*
 * Turns key presses into shortcuts and shortcuts back into Qt key sequences. A press first goes
 * through pressedKey, which asks the layout for the character the physical key gives without
 * Shift; keyShortcutFromEvent then joins a key name or character with the modifiers.
 * keyboardShortcut goes the other way over the same name table. The X layout holds only a display
 * connection, which it closes only if it opened it.
 */
#include "CVLUI/Commands/KeyEvents.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <X11/XKBlib.h>

#include "CVLBase/Text/Text.h"

using namespace cvl::Text;

namespace cvl {

namespace {

struct NamedQtKey {
  const char* name;
  Qt::Key key;
};

// In the order presses are tested.
constexpr NamedQtKey namedQtKeys[] = {
    {"return", Qt::Key_Return}, {"tab", Qt::Key_Tab},   {"space", Qt::Key_Space}, {"delete", Qt::Key_Backspace},
    {"escape", Qt::Key_Escape}, {"up", Qt::Key_Up},     {"down", Qt::Key_Down},   {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
};

// Keypad Enter and Shift+Tab arrive as key codes of their own, so they are folded into "return"
// and "tab" here. They stay out of the table because keyboardShortcut reads it backwards and needs
// one code for each name.
std::optional<std::string> namedKey(int key) {
  if (key == Qt::Key_Enter) return "return";
  if (key == Qt::Key_Backtab) return "tab";
  for (const auto& named : namedQtKeys) {
    if (named.key == key) return named.name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyShortcut> keyShortcutFromEvent(const PressedKey& pressed, Qt::KeyboardModifiers flags) {
  KeyShortcut::Modifiers modifiers;
  if (flags & Qt::MetaModifier) modifiers.insert(KeyShortcut::Modifier::command);
  if (flags & Qt::ShiftModifier) modifiers.insert(KeyShortcut::Modifier::shift);
  if (flags & Qt::AltModifier) modifiers.insert(KeyShortcut::Modifier::option);
  if (flags & Qt::ControlModifier) modifiers.insert(KeyShortcut::Modifier::control);
  std::string key;
  // The order matters: a named key wins, so Space becomes "space" and not a blank. The layout's
  // character comes before Qt's code because that code follows Shift: on a US layout Shift+1 is
  // reported as '!', while the layout still gives "1".
  if (auto named = namedKey(pressed.key)) {
    key = *named;
  } else if (pressed.character) {
    key = *pressed.character;
  } else if (pressed.key > 0x20 && pressed.key < 0x7F) {
    // Qt names printable ASCII keys by their upper-case character.
    key = std::string(1, static_cast<char>(pressed.key));
  } else {
    return std::nullopt;
  }
  KeyShortcut shortcut(key, std::move(modifiers));
  if (!KeyShortcut::isValidKey(shortcut.key)) return std::nullopt;
  return shortcut;
}

std::optional<QKeySequence> keyboardShortcut(const KeyShortcut& shortcut) {
  int key = 0;
  for (const auto& named : namedQtKeys) {
    if (shortcut.key == named.name) key = named.key;
  }
  // No name matched, so the key must be a single character. It is upper-cased because Qt's letter
  // codes are the capitals: "a" becomes 0x41, and with control the result is Ctrl+A.
  if (key == 0) {
    if (characterCount(shortcut.key) != 1) return std::nullopt;
    const auto text = QString::fromStdString(shortcut.key).toUpper();
    key = static_cast<int>(text.at(0).unicode());
  }
  int modifiers = 0;
  for (const auto modifier : shortcut.modifiers) {
    switch (modifier) {
      case KeyShortcut::Modifier::command:
        modifiers |= Qt::META;
        break;
      case KeyShortcut::Modifier::shift:
        modifiers |= Qt::SHIFT;
        break;
      case KeyShortcut::Modifier::option:
        modifiers |= Qt::ALT;
        break;
      case KeyShortcut::Modifier::control:
        modifiers |= Qt::CTRL;
        break;
    }
  }
  return QKeySequence(key | modifiers);
}

// The display stays Qt's: owned_ remains false, so the destructor leaves it open, and the layout
// must not be used after the application has gone.
std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::forApplication() {
  auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!application || !application->display()) return nullptr;
  return std::make_shared<XkbKeyboardLayout>(application->display());
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
  if (owned_ && display_) XCloseDisplay(display_);
}

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::open(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return nullptr;
  auto layout = std::make_shared<XkbKeyboardLayout>(display);
  // The constructor assumes a borrowed display, so ownership is set here; without it the
  // connection would never be closed.
  layout->owned_ = true;
  return layout;
}

std::optional<std::string> XkbKeyboardLayout::unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const {
  // X keycodes run from 8 to 255. KeyCode is one byte, so a larger value would wrap round to
  // another key in the cast below: 264 would be read as 8.
  if (!display_ || keycode < 8 || keycode > 255) return std::nullopt;
  XkbDescPtr keyboard = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!keyboard) return std::nullopt;
  std::optional<std::string> character;
  const auto code = static_cast<KeyCode>(keycode);
  const int groups = XkbKeyNumGroups(keyboard, code);
  if (groups > 0) {
    // X keeps the active layout group in bits 13 and 14 of the state, so 0x2000 means group 1. A
    // key with fewer groups than that uses its first.
    int group = static_cast<int>((state >> 13) & 3);
    if (group >= groups) group = 0;
    const KeySym symbol = XkbKeySymEntry(keyboard, code, 0, group);
    // Latin keysyms in the printable ASCII range are their characters.
    if (symbol > 0x20 && symbol < 0x7F) character = std::string(1, static_cast<char>(symbol));
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return character;
}

PressedKey pressedKey(const QKeyEvent& event, const KeyboardLayout* layout) {
  PressedKey pressed{event.key(), std::nullopt};
  // A scan code of 0 tells of no physical key, as with a synthesized event. The character then
  // stays empty and keyShortcutFromEvent falls back on Qt's key code.
  if (layout && event.nativeScanCode() != 0) {
    pressed.character = layout->unshiftedCharacter(event.nativeScanCode(), event.nativeModifiers());
  }
  return pressed;
}

}  // namespace cvl
