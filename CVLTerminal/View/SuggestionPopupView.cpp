/*
 * Shows a suggested command beside the caret and runs onAccept when pressed by mouse or assistive
 * technology. display stores the texts, fonts and colours, and place derives the popup's size and
 * position from them, so display has to come first. Both end in layoutLabels, which divides the
 * width between the command and the hint, cuts the command where it is too long and colours its
 * two parts.
 */
#include "CVLTerminal/View/SuggestionPopupView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "CVLTerminal/View/TerminalStrings.h"

namespace cvl {

namespace {

// The three horizontal spaces add up to the 22 that place adds to the text widths, so a change
// here needs the same change there.
constexpr qreal kLeading = 6;
constexpr qreal kGap = 10;
constexpr qreal kTrailing = 6;

QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 2);
}

QColor withAlpha(QColor color, float alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The popup is pressed like a button by assistive technologies.
class SuggestionPopupAccessible : public QAccessibleWidget {
 public:
  explicit SuggestionPopupAccessible(SuggestionPopupView* popup)
      : QAccessibleWidget(popup, QAccessible::Button) {}

  // A single action, the standard press, is offered and leads to the same press() as a click.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) static_cast<SuggestionPopupView*>(widget())->press();
  }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
  // Qt passes the class name from the meta-object, namespace included. Renaming the class or its
  // namespace without this string would lose the button role.
  if (className == QLatin1String("cvl::SuggestionPopupView") && object && object->isWidgetType()) {
    return new SuggestionPopupAccessible(static_cast<SuggestionPopupView*>(object));
  }
  return nullptr;
}

}  // namespace

SuggestionPopupView::SuggestionPopupView()
    : QFrame(nullptr), label_(new QLabel(this)), hint_(new QLabel(this)) {
  // The initializer of a local static runs once, so further popups do not install the factory
  // again.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&accessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setCursor(Qt::PointingHandCursor);
  label_->setTextFormat(Qt::RichText);
  // Clicks on the text pass through the labels to the popup, whose mousePressEvent accepts the
  // suggestion.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_->setTextFormat(Qt::PlainText);
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void SuggestionPopupView::display(const QString& command, const QString& typedText, int furtherSuggestions,
                                  const QFont& font, const QColor& foreground, const QColor& background) {
  typedText_ = typedText;
  // A command that does not begin with the typed text, compared with case, leaves the rest empty
  // and the typed text alone is shown.
  rest_ = command.startsWith(typedText) ? command.mid(typedText.size()) : QString();
  font_ = font;
  dimmed_ = withAlpha(foreground, 0.5F);
  full_ = withAlpha(foreground, 1.0F);
  prefixWidth_ = QFontMetricsF(font).horizontalAdvance(typedText);

  hintText_ = QString::fromStdString(TerminalStrings::shared().acceptSuggestionKeys);
  if (furtherSuggestions >= 1) hintText_ += QStringLiteral("  +") + QString::number(furtherSuggestions);
  hintFont_ = QApplication::font();
  // A 12 point font gives a hint of 10 points. A font sized in pixels reports -1 and ends at the
  // minimum of 9.
  hintFont_.setPointSizeF(std::max(9.0, font.pointSizeF() - 2));
  hint_->setFont(hintFont_);
  hint_->setText(hintText_);
  QPalette hintPalette = hint_->palette();
  hintPalette.setColor(QPalette::WindowText, withAlpha(foreground, 0.55F));
  hint_->setPalette(hintPalette);
  label_->setFont(font);

  const QColor base = background.toRgb().isValid() ? background.toRgb() : background;
  // The fill is 88 percent background and 12 percent foreground, so white on black gives 0.12 in
  // each channel. It is opaque whatever the alpha of the inputs.
  fill_ = QColor::fromRgbF(base.redF() * 0.88F + foreground.redF() * 0.12F,
                           base.greenF() * 0.88F + foreground.greenF() * 0.12F,
                           base.blueF() * 0.88F + foreground.blueF() * 0.12F, 1.0F);
  border_ = withAlpha(foreground, 0.25F);

  setAccessibleName(command);
  setAccessibleDescription(QString::fromStdString(TerminalStrings::shared().acceptSuggestionHint));
  layoutLabels();
  update();
}

qreal SuggestionPopupView::labelNaturalWidth() const {
  return QFontMetricsF(font_).horizontalAdvance(typedText_ + rest_);
}

qreal SuggestionPopupView::hintNaturalWidth() const {
  return QFontMetricsF(hintFont_).horizontalAdvance(hintText_);
}

void SuggestionPopupView::place(const QRectF& caret, const QRectF& bounds, bool flipped) {
  const qreal height = std::max(QFontMetricsF(font_).height(), QFontMetricsF(hintFont_).height()) + 6;
  // The popup is as wide as its texts need, but leaves 4 pixels free at either side: bounds 300
  // wide allow at most 292.
  const qreal width =
      std::min(std::max<qreal>(40, bounds.width() - 8), labelNaturalWidth() + hintNaturalWidth() + 22);
  // Moving left by the typed text's width and the leading space puts the rest of the command at
  // the caret, in line with what was typed.
  const qreal x = std::min(std::max<qreal>(4, bounds.width() - width - 4),
                           std::max<qreal>(4, caret.left() - prefixWidth_ - 6));
  qreal y = 0;
  // With flipped set, y grows downwards and below the caret means a larger y; otherwise it means a
  // smaller one. Where the popup would cross the bounds it goes to the caret's other side.
  if (flipped) {
    const qreal below = caret.bottom() + 2;
    y = below + height <= bounds.bottom() ? below : caret.top() - height - 2;
  } else {
    const qreal below = caret.top() - height - 2;
    y = below >= bounds.top() ? below : caret.bottom() + 2;
  }
  setGeometry(QRectF(x, y, width, height).toRect());
  layoutLabels();
}

void SuggestionPopupView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutLabels();
}

// The hint keeps its natural width; the label takes what is left and is cut at its tail.
void SuggestionPopupView::layoutLabels() {
  const qreal hintWidth = std::ceil(hintNaturalWidth());
  const qreal available = std::max<qreal>(0, width() - kLeading - kGap - kTrailing - hintWidth);
  const QFontMetricsF metrics(font_);
  const QString full = typedText_ + rest_;
  const QString shown = metrics.elidedText(full, Qt::ElideRight, available);
  // Eliding may cut into the typed text itself. The cut is then the whole shown text, and the
  // second part is empty.
  const qsizetype cut = std::min(typedText_.size(), shown.size());
  const QString typedPart = shown.left(cut);
  const QString restPart = shown.mid(cut);
  // The command is escaped because the label reads rich text. Passing all four values to one arg
  // call keeps a "%1" inside a command from being replaced.
  label_->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                      .arg(rgba(dimmed_), typedPart.toHtmlEscaped(), rgba(full_), restPart.toHtmlEscaped()));
  const int labelHeight = static_cast<int>(std::ceil(metrics.height()));
  const int hintHeight = static_cast<int>(std::ceil(QFontMetricsF(hintFont_).height()));
  label_->setGeometry(static_cast<int>(kLeading), (height() - labelHeight) / 2, static_cast<int>(available),
                      labelHeight);
  hint_->setGeometry(static_cast<int>(kLeading + available + kGap), (height() - hintHeight) / 2,
                     static_cast<int>(hintWidth), hintHeight);
}

void SuggestionPopupView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(border_, 1));
  painter.setBrush(fill_);
  // The half-pixel inset puts the one-pixel border on pixel centres, where it is drawn sharp.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

void SuggestionPopupView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  press();
}

void SuggestionPopupView::press() {
  if (onAccept) onAccept();
}

}  // namespace cvl
