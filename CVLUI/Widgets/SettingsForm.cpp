/*
 * Builds a titled group box from two nested layouts: rows go into the inner one, so a footer in
 * the outer one stays below rows added later.
 */
#include "CVLUI/Widgets/SettingsForm.h"

#include "CVLUI/Widgets/StatusLabel.h"

namespace cvl {

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  auto* layout = new QVBoxLayout(this);
  rows_ = new QVBoxLayout;
  layout->addLayout(rows_);
}

QLabel* SettingsGroup::addFooter(const QString& text) {
  auto* footer = makeFootnote(text);
  static_cast<QVBoxLayout*>(layout())->addWidget(footer);
  return footer;
}

}  // namespace cvl
