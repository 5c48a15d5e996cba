/*
 * Lets single widgets replace their default accessibility interface. mark() stores a kind as a
 * dynamic property on the widget, and the factory it registers on first use reads that property
 * when Qt asks for an interface.
 */
#include "CVLUI/Widgets/AccessibleElement.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace cvl {

namespace {

constexpr const char* kProperty = "cvlAccessibleElement";
// Starts at 1 because a widget without the property reads as 0, which must select neither kind.
enum Kind { hidden = 1, combined = 2 };

class CombinedAccessible : public QAccessibleWidget {
 public:
  explicit CombinedAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // With no child at any position, a hit test stays on the combined element.
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* elementFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  switch (widget->property(kProperty).toInt()) {
    case hidden:
      return new HiddenAccessible(widget);
    case combined:
      return new CombinedAccessible(widget);
    // Unmarked widgets are left to the other factories.
    default:
      return nullptr;
  }
}

void mark(QWidget& widget, Kind kind) {
  static const bool installed = [] {
    QAccessible::installFactory(elementFactory);
    return true;
  }();
  (void)installed;
  widget.setProperty(kProperty, kind);
}

}  // namespace

void AccessibleElement::hide(QWidget& widget) { mark(widget, hidden); }

void AccessibleElement::combine(QWidget& widget) { mark(widget, combined); }

}  // namespace cvl
