/*
 * Keeps the mouse wheel from changing values by accident: a wheel over a value widget without
 * focus is sent again to the viewport of the scroll area around it. One shared filter object
 * serves both the application-wide installation and single pickers, which a dynamic property marks
 * so that they give up the wheel even with focus. The filter also lowers focus policies at polish
 * time, before a wheel can hand out the focus.
 */
#include "CVLUI/Widgets/ScrollWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace cvl {

namespace {

bool takesWheelForItsValue(const QWidget* widget) {
  // QScrollBar is itself a QAbstractSlider, so it has to be ruled out before the slider test
  // below.
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

constexpr const char* kActingProperty = "cvlActingPicker";

bool isActingPicker(const QWidget* widget) { return widget->property(kActingProperty).toBool(); }

QAbstractScrollArea* enclosingScrollArea(QWidget* widget) {
  for (auto* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) return area;
  }
  return nullptr;
}

}  // namespace

ScrollWheelGuard* ScrollWheelGuard::shared() {
  static auto* guard = new ScrollWheelGuard(qApp);
  return guard;
}

void ScrollWheelGuard::install() { qApp->installEventFilter(shared()); }

void ScrollWheelGuard::guardActingPicker(QWidget* picker) {
  picker->setProperty(kActingProperty, true);
  if (picker->focusPolicy() == Qt::WheelFocus) picker->setFocusPolicy(Qt::StrongFocus);
  // If install() has run as well, the application's filter sees the wheel first, and its true
  // result keeps this second filter from forwarding it again.
  picker->installEventFilter(shared());
}

bool ScrollWheelGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // The application gives a wheel-focus widget the focus before any filter sees the wheel,
  // so such widgets take the focus by click and tab only.
  if (event->type() == QEvent::Polish && takesWheelForItsValue(widget) && widget->focusPolicy() == Qt::WheelFocus) {
    widget->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  if (event->type() != QEvent::Wheel) return false;
  // A spin box's line edit receives the wheel first; judge the spin box it belongs to.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) widget = spin;
  const bool acting = isActingPicker(widget);
  if (!acting && (!takesWheelForItsValue(widget) || widget->hasFocus())) return false;
  auto* area = enclosingScrollArea(widget);
  // With nothing to scroll, an acting picker's wheel is swallowed, while any other widget still
  // gets it.
  if (!area) return acting;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  // The receiver reads the local position in its own coordinates, so it is recomputed for the
  // viewport.
  QWheelEvent forwarded(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                        wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                        wheel->phase(), wheel->inverted(), wheel->source());
  QCoreApplication::sendEvent(area->viewport(), &forwarded);
  return true;
}

}  // namespace cvl
