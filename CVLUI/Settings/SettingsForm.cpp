/*
 * Builds a titled group box with the layout for rows placed first in the outer layout, so footers
 * stay below the rows even when rows are added after them.
 */
#include "CVLUI/Settings/SettingsForm.h"

namespace cvl {

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  auto* layout = new QVBoxLayout(this);
  rows_ = new QVBoxLayout;
  layout->addLayout(rows_);
}

QLabel* SettingsGroup::addFooter(const QString& text) {
  auto* footer = new QLabel(text);
  footer->setWordWrap(true);
  footer->setForegroundRole(QPalette::PlaceholderText);
  auto font = footer->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  footer->setFont(font);
  static_cast<QVBoxLayout*>(layout())->addWidget(footer);
  return footer;
}

}  // namespace cvl
