/*
 * Watches the application's key presses and runs the command bound to each. A press is tried
 * against the every-window actions, then the fixed keys and the user's bindings, then the further
 * keys handler; the first that takes it consumes it, and otherwise it goes on to its widget.
 */
#include "CVLUI/Commands/KeyFilter.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include "CVLUI/Commands/AppCommands.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

namespace {

// A QPointer empties itself when the filter is destroyed, so installed() then returns null and not
// a dangling pointer.
QPointer<KeyFilter>& installedFilter() {
  static QPointer<KeyFilter> filter;
  return filter;
}

}  // namespace

KeyFilter::KeyFilter(AppModel& model, std::shared_ptr<KeyboardLayout> layout, QObject* parent)
    : QObject(parent), model_(model), layout_(std::move(layout)) {}

std::optional<KeyShortcut> KeyFilter::shortcut(const QKeyEvent& event) const {
  return keyShortcutFromEvent(pressedKey(event, layout_.get()), event.modifiers());
}

std::optional<AppAction> KeyFilter::action(const QKeyEvent& event) const {
  // Only Ctrl with Shift or Alt (Ctrl alone on the few keys no shell reads) can be bound;
  // the rest is typing and goes straight through.
  const auto pressed = platformKeysFromEvent(pressedKey(event, layout_.get()), event.modifiers());
  if (!pressed || !pressed->mayBind()) return std::nullopt;
  // Fixed keys are looked up first, so a user binding on the same keys cannot replace them. Keys
  // that are no valid shortcut key skip the bindings.
  std::optional<AppAction> found = fixedAction(*pressed);
  if (!found && KeyShortcut::isValidKey(pressed->key)) {
    found = model_.navigation().shortcuts().actionUsing(shortcutForKeys(*pressed), std::nullopt);
  }
  // A disabled action counts as not found, so its press can still reach the further keys handler
  // or the widget.
  if (!found || !AppCommands::isEnabled(*found, model_)) return std::nullopt;
  return found;
}

std::optional<AppAction> KeyFilter::fixedAction(const PlatformKeys& keys) {
  for (const auto& [action, fixed] : fixedKeys()) {
    if (fixed == keys) return action;
  }
  return std::nullopt;
}

const std::vector<std::pair<AppAction, PlatformKeys>>& KeyFilter::fixedKeys() {
  static const std::vector<std::pair<AppAction, PlatformKeys>> keys = {
      {AppAction::nextSession, PlatformKeys{true, false, false, "pagedown"}},
      {AppAction::previousSession, PlatformKeys{true, false, false, "pageup"}},
  };
  return keys;
}

KeyFilter* KeyFilter::installed() { return installedFilter(); }

void KeyFilter::addEveryWindowAction(QAction* action) { everyWindowActions_.emplace_back(action); }

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* press = static_cast<QKeyEvent*>(event);
  // Holding the keys down runs a command once; the repeats go on to the widget.
  if (press->isAutoRepeat()) return false;
  const auto pressed = platformKeysFromEvent(pressedKey(*press, layout_.get()), press->modifiers());
  // Where the shortcut map ran the command, its press never comes here.
  if (pressed) {
    const QKeySequence keys = keySequence(*pressed);
    for (const auto& command : everyWindowActions_) {
      // An action may have been deleted since it was added, which leaves its pointer null. Its
      // shortcut is read at each press, so a later change to it counts.
      if (command && command->isEnabled() && command->shortcut() == keys) {
        command->trigger();
        return true;
      }
    }
  }
  if (const auto found = action(*press)) {
    AppCommands::runAppAction(model_, *found);
    return true;
  }
  if (!furtherKeys_) return false;
  // The handler is asked only about keys that may be bound, so plain typing never reaches it. Its
  // answer decides whether the press is consumed.
  return pressed && pressed->mayBind() && furtherKeys_(*pressed);
}

KeyFilter* installKeyFilter(AppModel& model, QObject* parent, KeyFilter::FurtherKeys furtherKeys) {
  // Without an X display the layout is null, and presses are then read from Qt's key codes alone.
  // The application object must exist before this call.
  auto* filter = new KeyFilter(model, XkbKeyboardLayout::forApplication(), parent);
  filter->setFurtherKeys(std::move(furtherKeys));
  QCoreApplication::instance()->installEventFilter(filter);
  installedFilter() = filter;
  return filter;
}

}  // namespace cvl
