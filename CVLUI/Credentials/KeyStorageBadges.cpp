/*
 * Turns a key record's storage fields into a row of rounded badges and decides at each resize
 * whether their titles fit. badges() maps the record to title and symbol pairs, the constructor
 * wraps each pair in a BadgeLabel, and badges_ keeps them in that order. Widths are computed for
 * the state asked about, not read from what is on screen, so the size hints and the resize check
 * agree in both states.
 */
#include "CVLUI/Credentials/KeyStorageBadges.h"

#include <QHBoxLayout>
#include <QLabel>

#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

constexpr int kBadgeSpacing = 4;
constexpr int kIconSize = 12;

class BadgeLabel : public QWidget {
 public:
  BadgeLabel(const KeyStorageBadges::Badge& badge, QWidget* parent) : QWidget(parent) {
    setObjectName("badge");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#badge { background: rgba(128, 128, 128, 0.14); border-radius: 8px; }");
    const auto title = uiQText(badge.title.c_str());
    setToolTip(title);
    setAccessibleName(title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(3);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::icon(badge.symbol).pixmap(kIconSize, kIconSize));
    layout->addWidget(icon);
    text_ = new QLabel(title);
    auto font = text_->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    text_->setFont(font);
    text_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text_);
  }

  void setShowText(bool show) { text_->setVisible(show); }
  // The 12 added to the icon is the left and right margin of 6 each: 24 without the title, and 24
  // + 3 of spacing + the text with it. These sums must follow the constructor's layout numbers.
  int widthWith(bool show) const {
    const int icon = kIconSize + 12;
    return show ? icon + 3 + text_->sizeHint().width() : icon;
  }

 private:
  QLabel* text_;
};

}  // namespace

std::vector<KeyStorageBadges::Badge> KeyStorageBadges::badges(const SSHKeyRecord& key) {
  std::vector<Badge> result;
  const bool enclave = key.storage == "secureEnclave";
  const bool securityKey = key.storage == "securityKey";
  if (enclave) result.push_back({"TPM", "cpu"});
  if (securityKey) result.push_back({"Security key", "key.horizontal"});
  if (key.userVerification) result.push_back({securityKey ? "PIN" : "Password", "person.badge.key"});
  // The secureEnclave storage implies this badge even when thisDeviceOnly is not set; with
  // userVerification as well the row reads TPM, Password, Device-only.
  if (key.thisDeviceOnly || enclave) result.push_back({"Device-only", "iphone"});
  return result;
}

KeyStorageBadges::KeyStorageBadges(const SSHKeyRecord& key, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kBadgeSpacing);
  // The row's own minimum (symbols only) holds, not that of the titled badges.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  for (const auto& badge : badges(key)) {
    auto* label = new BadgeLabel(badge, this);
    badges_.push_back(label);
    layout->addWidget(label, 0, Qt::AlignVCenter);
  }
  layout->addStretch();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int KeyStorageBadges::widthWith(bool showText) const {
  int width = 0;
  for (const auto* badge : badges_) {
    // A gap is added only from the second badge on: two symbols alone take 24 + 4 + 24 = 52.
    if (width) width += kBadgeSpacing;
    width += static_cast<const BadgeLabel*>(badge)->widthWith(showText);
  }
  return width;
}

void KeyStorageBadges::setShowText(bool showText) {
  if (showText_ == showText) return;
  showText_ = showText;
  for (auto* badge : badges_) static_cast<BadgeLabel*>(badge)->setShowText(showText);
}

QSize KeyStorageBadges::sizeHint() const { return {widthWith(true), QWidget::sizeHint().height()}; }
QSize KeyStorageBadges::minimumSizeHint() const { return {widthWith(false), QWidget::minimumSizeHint().height()}; }

void KeyStorageBadges::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Compares with the titled width, not the current one, so hiding the titles does not move the
  // threshold and make the row flip back.
  setShowText(width() >= widthWith(true));
}

}  // namespace cvl
