/*
 * Provides small building blocks for forms and sheets: a coloured outcome line, a busy row, and
 * functions that make footnotes, headings and button lines. The widgets build their own layouts in
 * their constructors, while the functions return objects without a parent, which the caller has to
 * place in a layout or widget.
 */
#include "CVLUI/Widgets/StatusLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {

StatusLabel::StatusLabel(std::string_view symbol, const QColor& color, QWidget* parent)
    : QWidget(parent), icon_(new QLabel), text_(new QLabel) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  icon_->setAlignment(Qt::AlignTop);
  layout->addWidget(icon_);
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(text_, 1);
  setLook(symbol, color);
}

void StatusLabel::setText(const QString& text) { text_->setText(text); }
QString StatusLabel::text() const { return text_->text(); }

void StatusLabel::setLook(std::string_view symbol, const QColor& color) {
  icon_->setPixmap(SymbolIcon::icon(symbol).pixmap(16, 16));
  // name() yields the form #rrggbb, so red() becomes "color: #d02020;" and an alpha value would be
  // dropped.
  text_->setStyleSheet(QString("color: %1;").arg(color.name()));
}

ProgressRow::ProgressRow(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* bar = new QProgressBar;
  // Equal limits of 0 put the bar into its busy state, which shows movement instead of a
  // percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(48, 10);
  layout->addWidget(bar);
  if (!text.isEmpty()) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
  }
  layout->addStretch();
}

QLabel* makeFootnote(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  return label;
}

QLabel* makeSheetHeading(const QString& title) {
  auto* heading = new QLabel(title);
  auto font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  return heading;
}

// The cancelling button may be null like the busy widget, but the confirming one is used
// unconditionally.
QHBoxLayout* makeSheetButtons(QPushButton* cancel, QWidget* busy, QPushButton* confirm) {
  auto* buttons = new QHBoxLayout;
  if (cancel) {
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
  }
  // The stretch is added even without a cancelling button, so the confirming one stays at the
  // right edge.
  buttons->addStretch();
  if (busy) buttons->addWidget(busy);
  confirm->setDefault(true);
  buttons->addWidget(confirm);
  return buttons;
}

}  // namespace cvl
