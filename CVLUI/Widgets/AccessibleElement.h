#pragma once

#include <QAccessibleWidget>

class QWidget;

namespace cvl {

// How a widget shows to assistive technology where Qt's default is not what is read.
namespace AccessibleElement {

// Not exposed at all: no name, no children, never showing.
void hide(QWidget& widget);
// One element read by its own name and description; its children are not exposed apart.
void combine(QWidget& widget);

}  // namespace AccessibleElement

// What a widget not exposed shows: nothing, not even its children.
class HiddenAccessible : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

  QString text(QAccessible::Text) const override { return {}; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = true;
    return state;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
  QStringList actionNames() const override { return {}; }
};

}  // namespace cvl
