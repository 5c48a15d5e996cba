/*
 * Supplies the accessibility interface of combo boxes through a factory registered with Qt. The
 * interface exposes the current entry as its value and the popup's list view as its single child,
 * and its actions open or close that popup.
 */
#include "CVLUI/Widgets/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace cvl {

namespace {

// Qt asks with the class name of the object and then of its base classes, so subclasses of
// QComboBox are reached too. Null passes the request on to other factories.
QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* box = qobject_cast<QComboBox*>(object);
  return box ? new AccessibleComboBox(box) : nullptr;
}

}  // namespace

AccessibleComboBox::AccessibleComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

void AccessibleComboBox::install() {
  // The static initialiser runs once, so repeated calls register one factory.
  static const bool installed = [] {
    QAccessible::installFactory(comboBoxFactory);
    return true;
  }();
  (void)installed;
}

QComboBox* AccessibleComboBox::box() const { return static_cast<QComboBox*>(widget()); }

QString AccessibleComboBox::text(QAccessible::Text type) const {
  if (type == QAccessible::Value)
    return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
  // The widget's own name, else its label's text.
  return QAccessibleWidget::text(type);
}

int AccessibleComboBox::childCount() const { return box()->view() ? 1 : 0; }

QAccessibleInterface* AccessibleComboBox::child(int index) const {
  if (index != 0 || !box()->view()) return nullptr;
  return QAccessible::queryAccessibleInterface(box()->view());
}

int AccessibleComboBox::indexOfChild(const QAccessibleInterface* child) const {
  return child && box()->view() && child->object() == box()->view() ? 0 : -1;
}

QStringList AccessibleComboBox::actionNames() const {
  return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
}

void AccessibleComboBox::doAction(const QString& actionName) {
  if (actionName == QAccessibleActionInterface::showMenuAction() ||
      actionName == QAccessibleActionInterface::pressAction()) {
    // Both actions toggle: a visible list is closed, a hidden one opened.
    if (box()->view()->isVisible()) {
      box()->hidePopup();
    } else {
      box()->showPopup();
    }
  }
}

}  // namespace cvl
