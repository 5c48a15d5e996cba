#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace cvl {

// A drop-down list as assistive technology reads it: named by what it sets (its accessible name
// or its label's buddy), its current entry its value.
class AccessibleComboBox : public QAccessibleWidget {
 public:
  explicit AccessibleComboBox(QComboBox* box);

  // Gives every drop-down list this interface; once is enough.
  static void install();

  QString text(QAccessible::Text type) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* box() const;
};

}  // namespace cvl
