#include "CVLUI/Widgets/EmptyStateView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {

namespace {

// A wrapping label that keeps the heights it has laid its text out for: while a window is built
// its layouts ask for the same widths again and again, and each answer lays the text out anew.
class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(const QString& text) : QLabel(text) { setWordWrap(true); }

  int heightForWidth(int width) const override {
    if (text() != laidOutText_) {
      heights_.clear();
      laidOutText_ = text();
    }
    const auto known = heights_.find(width);
    if (known != heights_.end()) return known->second;
    return heights_[width] = QLabel::heightForWidth(width);
  }

 protected:
  // Font, style and the like change the heights.
  void changeEvent(QEvent* event) override {
    heights_.clear();
    QLabel::changeEvent(event);
  }

 private:
  mutable QString laidOutText_;
  mutable std::map<int, int> heights_;
};

}  // namespace

EmptyStateView::EmptyStateView(std::string_view symbol, const QString& title, const QString& message,
                               QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      image_(new QLabel),
      title_(new WrappingLabel(title)),
      message_(new WrappingLabel(message)) {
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
  layout->addWidget(title_);
  message_->setAlignment(Qt::AlignCenter);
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
