#include "CVLUI/MainWindow/PlatformHooks.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcutEvent>
#include <QTextEdit>
#include <QWidget>

#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"

namespace cvl {
namespace {

bool isTextObject(const QWidget* widget) {
  if (!widget) return false;
  if (qobject_cast<const QLineEdit*>(widget)) return true;
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The focus widget of the window the event is for.
QWidget* focusedWidget(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) {
    if (auto* active = QApplication::activeWindow()) return active->focusWidget();
    return nullptr;
  }
  return widget->window()->focusWidget();
}

}  // namespace

PlatformHooks::PlatformHooks(QObject* parent) : QObject(parent) {}

PlatformHooks::~PlatformHooks() {
  if (started_) qApp->removeEventFilter(this);
}

void PlatformHooks::start(AppModel& model, AppLocking* lock, SystemEvents* events) {
  if (started_) return;
  started_ = true;
  model_ = &model;
  lock_ = lock;
  if (lock) {
    lock->onLock = [] {
      for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* focus = window->focusWidget()) focus->clearFocus();
      }
    };
  }
  if (events) {
    connect(events, &SystemEvents::willSleep, this, [this] { lockFor(AppLockReason::systemSleep); });
    connect(events, &SystemEvents::screenLocked, this, [this] { lockFor(AppLockReason::screenLocked); });
  }
  qApp->installEventFilter(this);
}

void PlatformHooks::lockFor(AppLockReason reason) {
  if (model_ && lock_) lock_->lockForSystemEvent(reason);
}

bool PlatformHooks::passesWhileLocked(QKeyCombination key) {
  const QKeySequence pressed(QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key()));
  return pressed == standardMenuKeys("q") || pressed == standardMenuKeys("m");
}

bool PlatformHooks::filterEvent(QObject* receiver, QEvent* event) {
  if (!model_ || !lock_) return true;
  const auto type = event->type();
  const bool activity = type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel;
  if (!lock_->isLocked()) {
    if (activity) lock_->recordActivity();
    return true;
  }
  if (type == QEvent::Shortcut) {
    const auto& sequence = static_cast<QShortcutEvent*>(event)->key();
    return sequence.count() == 1 && passesWhileLocked(sequence[0]);
  }
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return true;
  if (isTextObject(focusedWidget(receiver))) return true;
  const auto* key = static_cast<QKeyEvent*>(event);
  return passesWhileLocked(key->keyCombination());
}

bool PlatformHooks::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      // An event travelling up the widget tree is judged again at each receiver, the same way.
      return !filterEvent(watched, event);
    default:
      return false;
  }
}

}  // namespace cvl
