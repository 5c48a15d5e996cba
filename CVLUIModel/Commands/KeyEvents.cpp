/*
 * Turns key presses into stored shortcuts and stored shortcuts back into Qt key sequences. A press
 * runs through pressedKey, platformKeysFromEvent and keyShortcutFromEvent; on the way back,
 * keyboardShortcut, nativeText and standardMenuKeys all end in keySequence. Both directions share
 * one name table, so a name taken from a press finds its Qt key again. The X layout answers from a
 * cached key map that is dropped on a change: the application's display learns of it through an
 * event filter, an own connection by reading its queue at the next lookup.
 */
#include "CVLUIModel/Commands/KeyEvents.h"

#include <QAbstractNativeEventFilter>
#include <algorithm>
#include <QCoreApplication>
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

// In the order presses are tested. Page Up and Page Down name no stored key; they are the
// fixed extra keys of the session commands.
constexpr NamedQtKey namedQtKeys[] = {
    {"return", Qt::Key_Return},   {"tab", Qt::Key_Tab},         {"space", Qt::Key_Space}, {"delete", Qt::Key_Backspace},
    {"escape", Qt::Key_Escape},   {"up", Qt::Key_Up},           {"down", Qt::Key_Down},   {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},     {"pageup", Qt::Key_PageUp},   {"pagedown", Qt::Key_PageDown},
};

// Keypad Enter counts as "return". Qt reports Shift+Tab as Key_Backtab, so without the second test
// that press would have no name at all.
std::optional<std::string> namedKey(int key) {
  if (key == Qt::Key_Enter) return "return";
  if (key == Qt::Key_Backtab) return "tab";
  for (const auto& named : namedQtKeys) {
    if (named.key == key) return named.name;
  }
  return std::nullopt;
}

// Without a layout to ask (Wayland), a shifted symbol is taken for its key on a US keyboard.
std::optional<std::string> usUnshifted(int key) {
  static constexpr std::pair<Qt::Key, char> pairs[] = {
      {Qt::Key_BraceRight, ']'}, {Qt::Key_BraceLeft, '['}, {Qt::Key_Less, ','},        {Qt::Key_Greater, '.'},
      {Qt::Key_Question, '/'},   {Qt::Key_Colon, ';'},     {Qt::Key_QuoteDbl, '\''},   {Qt::Key_Bar, '\\'},
      {Qt::Key_Underscore, '-'}, {Qt::Key_Plus, '='},      {Qt::Key_AsciiTilde, '`'},  {Qt::Key_Exclam, '1'},
      {Qt::Key_At, '2'},         {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},
      {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'},
      {Qt::Key_ParenRight, '0'},
  };
  for (const auto& [qtKey, character] : pairs) {
    if (qtKey == key) return std::string(1, character);
  }
  return std::nullopt;
}

}  // namespace

// The order of the tests matters: named keys first, then the layout's character, then the US
// table, then the plain ASCII code. Without a layout, Shift+K arrives as 0x4B, is not in the table
// and becomes "k"; Shift+/ arrives as Key_Question and becomes "/". The shift flag stays set in
// both cases.
std::optional<PlatformKeys> platformKeysFromEvent(const PressedKey& pressed, Qt::KeyboardModifiers flags) {
  PlatformKeys keys;
  keys.control = flags & Qt::ControlModifier;
  keys.alt = flags & Qt::AltModifier;
  keys.shift = flags & Qt::ShiftModifier;
  if (auto named = namedKey(pressed.key)) {
    keys.key = *named;
  } else if (pressed.character) {
    // The layout has already undone Shift here, so neither the table nor the lower-casing below
    // may touch the character.
    keys.key = *pressed.character;
  } else if (auto unshifted = keys.shift ? usUnshifted(pressed.key) : std::nullopt) {
    // Asked only while Shift is held: a "+" pressed without Shift is a key of its own and stays
    // "+" through the ASCII branch.
    keys.key = *unshifted;
  } else if (pressed.key > 0x20 && pressed.key < 0x7F) {
    // Qt names printable ASCII keys by their upper-case character.
    keys.key = lowercased(std::string(1, static_cast<char>(pressed.key)));
  } else {
    // Reached by a modifier pressed alone, for instance, whose Qt code lies far above the ASCII
    // range.
    return std::nullopt;
  }
  return keys;
}

std::optional<KeyShortcut> keyShortcutFromEvent(const PressedKey& pressed, Qt::KeyboardModifiers flags) {
  const auto keys = platformKeysFromEvent(pressed, flags);
  // This also turns away "pageup" and "pagedown": the Qt table names them, but
  // KeyShortcut::namedKeys does not.
  if (!keys || !KeyShortcut::isValidKey(keys->key)) return std::nullopt;
  return shortcutForKeys(*keys);
}

// A named key takes its Qt code from the table; any other key is represented by its first
// character alone. "k" with control and shift becomes 0x4B with the CTRL and SHIFT bits, which
// reads Ctrl+Shift+K.
QKeySequence keySequence(const PlatformKeys& keys) {
  int key = 0;
  for (const auto& named : namedQtKeys) {
    if (keys.key == named.name) key = named.key;
  }
  if (key == 0) {
    // Qt's codes for letter keys are the upper-case characters, so "k" has to become "K" to match
    // Qt::Key_K.
    const auto text = QString::fromStdString(keys.key).toUpper();
    // An empty key gives an empty sequence; at(0) below needs at least one character.
    if (text.isEmpty()) return {};
    key = static_cast<int>(text.at(0).unicode());
  }
  int modifiers = 0;
  if (keys.control) modifiers |= Qt::CTRL;
  if (keys.alt) modifiers |= Qt::ALT;
  if (keys.shift) modifiers |= Qt::SHIFT;
  // Qt's modifier flags use high bits that key codes leave free, so the two can be joined in one
  // int.
  return QKeySequence(key | modifiers);
}

std::optional<QKeySequence> keyboardShortcut(const KeyShortcut& shortcut) {
  const bool named = std::any_of(std::begin(namedQtKeys), std::end(namedQtKeys),
                                 [&](const NamedQtKey& key) { return shortcut.key == key.name; });
  // Decoded shortcuts can hold any text, and keySequence would quietly take "foo" for the F key.
  // Page Up and Page Down pass here, since they are in the Qt table.
  if (!named && characterCount(shortcut.key) != 1) return std::nullopt;
  return keySequence(platformKeys(shortcut));
}

QString nativeText(const KeyShortcut& shortcut) {
  const auto sequence = keyboardShortcut(shortcut);
  return sequence ? sequence->toString(QKeySequence::NativeText) : QString();
}

QKeySequence standardMenuKeys(const char* key) {
  return keySequence(platformKeys(KeyShortcut(key, {KeyShortcut::Modifier::command})));
}

// Forgets the layout's map when the application's X connection announces a new keyboard or
// a changed key map.
class XkbKeyboardLayout::Watcher final : public QAbstractNativeEventFilter {
 public:
  // Needs a living application object. The filter runs for as long as the watcher exists and keeps
  // a plain reference, so the watcher must not outlive its layout.
  explicit Watcher(const XkbKeyboardLayout& layout) : layout_(layout) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Watcher() override {
    // The layout may be destroyed after the application, and then there is no object left to
    // unregister from.
    if (auto* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
  }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // The message is an xcb event only under this type name; for another type the cast below would
    // read foreign data.
    if (type != "xcb_generic_event_t") return false;
    const auto* bytes = static_cast<const std::uint8_t*>(message);
    // The top bit marks an event sent by another client; masking it lets 0xA2 count as type 34
    // just like 0x22. The result is 0 to 127, so an event base still at -1 matches nothing.
    const int kind = bytes[0] & 0x7F;
    // An XKB event carries its own type in the second byte.
    if (kind == MappingNotify ||
        (kind == layout_.xkbEventBase_ && (bytes[1] == XkbNewKeyboardNotify || bytes[1] == XkbMapNotify))) {
      layout_.invalidate();
    }
    // Returning true would keep the event from Qt, which needs it too.
    return false;
  }

 private:
  const XkbKeyboardLayout& layout_;
};

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::forApplication() {
  auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!application || !application->display()) return nullptr;
  auto layout = std::make_shared<XkbKeyboardLayout>(application->display());
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // The version numbers go in as the ones compiled against and may be overwritten by the call,
  // hence the local variables. No events are selected here: the watcher sees what the
  // application's connection already receives.
  XkbQueryExtension(layout->display_, &opcode, &layout->xkbEventBase_, &error, &major, &minor);
  layout->watcher_ = std::make_unique<Watcher>(*layout);
  return layout;
}

XkbKeyboardLayout::XkbKeyboardLayout(Display* display) : display_(display) {}

XkbKeyboardLayout::~XkbKeyboardLayout() {
  // The filter goes first, so no event can reach invalidate while the map and the display are
  // being released.
  watcher_.reset();
  if (keyboard_) XkbFreeKeyboard(keyboard_, 0, True);
  // Only a connection made by open is closed; the application's display belongs to Qt.
  if (owned_ && display_) XCloseDisplay(display_);
}

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::open(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return nullptr;
  auto layout = std::make_shared<XkbKeyboardLayout>(display);
  layout->owned_ = true;
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &layout->xkbEventBase_, &error, &major, &minor)) {
    // The server sends MappingNotify to every client, but XKB events only to those that select
    // them. The mask is passed twice: once for the events to change, once for their new state.
    const unsigned int changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
  }
  return layout;
}

// Reads nothing itself, so a burst of announcements costs a single read at the next lookup.
void XkbKeyboardLayout::invalidate() const {
  if (!keyboard_) return;
  XkbFreeKeyboard(keyboard_, 0, True);
  keyboard_ = nullptr;
}

// A connection of our own has no event loop reading it: take what has arrived, without waiting.
void XkbKeyboardLayout::drainOwnEvents() const {
  // XNextEvent blocks on an empty queue, so XPending has to be asked before every call.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify || event.type == xkbEventBase_) invalidate();
  }
}

std::optional<std::string> XkbKeyboardLayout::unshiftedCharacter(std::uint32_t keycode, std::uint32_t state) const {
  if (!display_ || keycode < 8 || keycode > 255) return std::nullopt;
  // Must come before the cache test, or a layout change still waiting in the queue would be
  // answered from the old map.
  if (owned_) drainOwnEvents();
  if (!keyboard_) {
    keyboard_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    // Counts attempts: when XkbGetMap returns null the counter still rises, and the next lookup
    // tries again.
    ++mapReads_;
  }
  if (!keyboard_ || keycode < keyboard_->min_key_code || keycode > keyboard_->max_key_code) return std::nullopt;
  const auto code = static_cast<KeyCode>(keycode);
  const int groups = XkbKeyNumGroups(keyboard_, code);
  if (groups <= 0) return std::nullopt;
  // Bits 13 and 14 of an X state hold the active layout group: 0x2000 gives group 1. A key with
  // fewer groups falls back to its first.
  int group = static_cast<int>((state >> 13) & 3);
  if (group >= groups) group = 0;
  // Level 0 is the symbol without Shift, whatever modifiers `state` contains.
  const KeySym symbol = XkbKeySymEntry(keyboard_, code, 0, group);
  // Latin keysyms in the printable ASCII range are their characters.
  if (symbol > 0x20 && symbol < 0x7F) return std::string(1, static_cast<char>(symbol));
  // Keys such as F1 or Cyrillic letters end here, and the caller falls back on Qt's key code.
  return std::nullopt;
}

PressedKey pressedKey(const QKeyEvent& event, const KeyboardLayout* layout) {
  PressedKey pressed{event.key(), std::nullopt};
  // A scan code of 0 means the event carries no native key, as with events made in code; then only
  // Qt's key code is used.
  if (layout && event.nativeScanCode() != 0) {
    pressed.character = layout->unshiftedCharacter(event.nativeScanCode(), event.nativeModifiers());
  }
  return pressed;
}

}  // namespace cvl
