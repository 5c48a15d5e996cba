#include "CVLUI/Commands/KeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include "CVLUI/App/AppModel.h"
#include "CVLUI/Commands/AppCommands.h"

namespace cvl {

namespace {

QPointer<KeyFilter>& installedFilter() {
  static QPointer<KeyFilter> filter;
  return filter;
}

// Only presses with command, or with both control and option, can be bound; the rest are
// typing and go straight through.
bool mayBind(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::MetaModifier) || ((modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier));
}

}  // namespace

KeyFilter::KeyFilter(AppModel& model, std::shared_ptr<KeyboardLayout> layout, QObject* parent)
    : QObject(parent), model_(model), layout_(std::move(layout)) {}

std::optional<KeyShortcut> KeyFilter::shortcut(const QKeyEvent& event) const {
  return keyShortcutFromEvent(pressedKey(event, layout_.get()), event.modifiers());
}

std::optional<AppAction> KeyFilter::action(const QKeyEvent& event) const {
  if (!mayBind(event.modifiers())) return std::nullopt;
  const auto pressed = shortcut(event);
  if (!pressed) return std::nullopt;
  const auto found = model_.navigation().shortcuts().actionUsing(*pressed, std::nullopt);
  if (!found || !AppCommands::isEnabled(*found, model_)) return std::nullopt;
  return found;
}

KeyFilter* KeyFilter::installed() { return installedFilter(); }

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* press = static_cast<QKeyEvent*>(event);
  if (press->isAutoRepeat() || !mayBind(press->modifiers())) return false;
  const auto found = action(*press);
  if (!found) return false;
  AppCommands::runAppAction(model_, *found);
  return true;
}

KeyFilter* installKeyFilter(AppModel& model, QObject* parent) {
  auto* filter = new KeyFilter(model, XkbKeyboardLayout::forApplication(), parent);
  QCoreApplication::instance()->installEventFilter(filter);
  installedFilter() = filter;
  return filter;
}

}  // namespace cvl
