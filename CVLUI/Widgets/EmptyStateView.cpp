#include "CVLUI/Widgets/EmptyStateView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {

EmptyStateView::EmptyStateView(std::string_view symbol, const QString& title, const QString& message,
                               QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      image_(new QLabel),
      title_(new QLabel(title)),
      message_(new QLabel(message)) {
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  image_->setAlignment(Qt::AlignCenter);
  image_->setFixedHeight(56);
  layout->addWidget(image_);
  auto font = title_->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  title_->setFont(font);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(message_);
  // Only once it has its parent: shown before, the label would be a window of its own.
  message_->setVisible(!message.isEmpty());
  layout->addStretch();
}

// The symbol is drawn when the view first shows: many are made hidden and never shown, and a
// symbol the icon theme lacks is looked up through every theme it inherits.
void EmptyStateView::showEvent(QShowEvent* event) {
  if (image_->pixmap().isNull()) image_->setPixmap(SymbolIcon::icon(symbol_).pixmap(48, 48, QIcon::Disabled));
  QWidget::showEvent(event);
}

QString EmptyStateView::title() const { return title_->text(); }
QString EmptyStateView::message() const { return message_->text(); }

}  // namespace cvl
