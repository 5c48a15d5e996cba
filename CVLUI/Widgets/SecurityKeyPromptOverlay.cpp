/*
 * Shows security-key prompts as a card on a dimmed layer over a host widget. Both signals of the
 * prompt state lead to refresh(), which picks the card's content: a PIN form if a PIN is
 * requested, else an instruction, else nothing, and then the layer hides. Answers travel back
 * through the same prompt state, as a PIN, as an empty answer or as a cancel. The prompt state is
 * held by reference, so it must outlive the overlay and its forms.
 */
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

std::string_view symbolOf(SecurityKeyPrompt prompt) {
  switch (prompt) {
    case SecurityKeyPrompt::insertKey:
      return "cable.connector";
    case SecurityKeyPrompt::touchKey:
      return "hand.tap";
    case SecurityKeyPrompt::holdNearReader:
      return "wave.3.right";
    case SecurityKeyPrompt::working:
      return "key.horizontal";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new prompt is not handled.
  return "key.horizontal";
}

QLabel* headline(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  auto font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QPushButton* button(const QString& title) {
  auto* result = new QPushButton(title);
  // Inside a QDialog a push button is auto-default, and Return could then press Cancel.
  result->setAutoDefault(false);
  return result;
}

}  // namespace

// --- SecurityKeyPINForm ---

SecurityKeyPINForm::SecurityKeyPINForm(SecurityKeyPrompts& prompts, const SecurityKeyPrompts::PINRequest& request,
                                       QWidget* parent)
    : QWidget(parent), prompts_(prompts), pin_(new QLineEdit), ok_(button(uiQText("OK"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* title = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(SymbolIcon::icon("key.horizontal").pixmap(18, 18));
  title->addWidget(icon);
  title->addWidget(headline(uiQText("Security Key PIN")), 1);
  layout->addLayout(title);
  auto* sentence = new QLabel(uiQText("Enter the PIN of the security key for \u201C%1\u201D.", {request.keyName}));
  sentence->setWordWrap(true);
  // The key's name is part of this text, and plain format shows any markup in it literally.
  sentence->setTextFormat(Qt::PlainText);
  layout->addWidget(sentence);
  // The test asks whether there is a count, not how large it is, so a count of 0 still shows the
  // line.
  if (request.retriesLeft) {
    auto* warning = new QLabel(uiQText("Wrong PIN. Attempts left: %1.", {std::to_string(*request.retriesLeft)}));
    warning->setObjectName("retriesLeft");
    warning->setStyleSheet("color: #e08000;");
    warning->setWordWrap(true);
    layout->addWidget(warning);
  }
  pin_->setEchoMode(QLineEdit::Password);
  pin_->setPlaceholderText(uiQText("PIN"));
  layout->addWidget(pin_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = button(uiQText("Cancel"));
  // An answer without a value is how the form reports that the user gave up; Escape sends the
  // same.
  connect(cancel, &QPushButton::clicked, this, [this] { prompts_.answerPIN(std::nullopt); });
  buttons->addWidget(cancel);
  ok_->setDefault(true);
  // The field starts empty and textChanged fires only on a change, so the disabled state has to be
  // set here once.
  ok_->setEnabled(false);
  connect(ok_, &QPushButton::clicked, this, &SecurityKeyPINForm::submit);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  connect(pin_, &QLineEdit::textChanged, ok_, [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
}

void SecurityKeyPINForm::submit() {
  // Return reaches this method without passing the OK button, so the button's disabled state is
  // not enough to stop an empty PIN.
  if (pin_->text().isEmpty()) return;
  const auto utf8 = pin_->text().toUtf8();
  // The view points into the local utf8, which stays alive until the call returns. The length is
  // in bytes, not characters: "é1" is passed as 3 bytes.
  prompts_.answerPIN(SecretBytes(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

// A line edit leaves Return and Escape unhandled, so they travel from the field up to this form.
// Accepting them ends the journey here; otherwise they would go on to the overlay and the widgets
// above it.
void SecurityKeyPINForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    submit();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    prompts_.answerPIN(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(event);
}

void SecurityKeyPINForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pin_->setFocus(Qt::OtherFocusReason);
}

// --- SecurityKeyPromptOverlay ---

SecurityKeyPromptOverlay* SecurityKeyPromptOverlay::attach(QWidget* content, SecurityKeyPrompts& prompts) {
  // The content becomes the Qt parent and so owns the overlay; the caller must not delete the
  // content first and then use the returned pointer.
  return new SecurityKeyPromptOverlay(content, prompts);
}

SecurityKeyPromptOverlay::SecurityKeyPromptOverlay(QWidget* content, SecurityKeyPrompts& prompts)
    : QWidget(content), prompts_(prompts), card_(new QWidget(this)) {
  setObjectName("securityKeyPromptOverlay");
  // While an instruction is shown the overlay itself holds the focus, which needs a policy that
  // allows it.
  setFocusPolicy(Qt::StrongFocus);
  card_->setObjectName("securityKeyCard");
  card_->setAttribute(Qt::WA_StyledBackground);
  // The id selector limits the rule to the card; without it the labels and buttons inside would
  // take on the background and the rounding too.
  card_->setStyleSheet("QWidget#securityKeyCard { background: palette(window); border-radius: 16px; }");
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(20);
  shadow->setOffset(0, 0);
  shadow->setColor(QColor(0, 0, 0, 84));
  card_->setGraphicsEffect(shadow);
  auto* cardLayout = new QVBoxLayout(card_);
  cardLayout->setContentsMargins(22, 22, 22, 22);
  content->installEventFilter(this);
  connect(&prompts_, &SecurityKeyPrompts::instructionChanged, this, &SecurityKeyPromptOverlay::refresh);
  connect(&prompts_, &SecurityKeyPrompts::pinRequestChanged, this, &SecurityKeyPromptOverlay::refresh);
  // A prompt that was already pending before the overlay was attached sends no signal any more, so
  // the state is read once here.
  refresh();
}

QString SecurityKeyPromptOverlay::instructionText(SecurityKeyPrompt prompt) {
  switch (prompt) {
    case SecurityKeyPrompt::insertKey:
      return uiQText("Insert your security key");
    case SecurityKeyPrompt::touchKey:
      return uiQText("Touch your security key");
    case SecurityKeyPrompt::holdNearReader:
      return uiQText("Hold your key near the top of the iPhone");
    case SecurityKeyPrompt::working:
      return uiQText("Talking to your security key…");
  }
  return {};
}

// The returned view has no parent yet; refresh() puts it into the card's layout, which gives it
// one.
QWidget* SecurityKeyPromptOverlay::instructionView(const SecurityKeyPrompts::Instruction& instruction) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* symbol = new QLabel;
  symbol->setPixmap(SymbolIcon::icon(symbolOf(instruction.prompt)).pixmap(44, 44));
  symbol->setAlignment(Qt::AlignCenter);
  symbol->setObjectName("instructionSymbol");
  if (instruction.prompt == SecurityKeyPrompt::touchKey) {
    auto* effect = new QGraphicsOpacityEffect(symbol);
    symbol->setGraphicsEffect(effect);
    // The opacity falls from 1.0 to 0.35 at 500 ms and is back at 1.0 at 1000 ms, so the endless
    // loop restarts without a jump. The animation is a child of the symbol and ends with it when
    // the view is deleted.
    auto* pulse = new QPropertyAnimation(effect, "opacity", symbol);
    pulse->setDuration(1000);
    pulse->setKeyValueAt(0, 1.0);
    pulse->setKeyValueAt(0.5, 0.35);
    pulse->setKeyValueAt(1, 1.0);
    pulse->setLoopCount(-1);
    pulse->start();
  }
  layout->addWidget(symbol);
  auto* sentence = headline(instructionText(instruction.prompt));
  sentence->setAlignment(Qt::AlignCenter);
  layout->addWidget(sentence);
  auto* name = new QLabel(QString::fromStdString(instruction.keyName));
  name->setObjectName("keyName");
  name->setAlignment(Qt::AlignCenter);
  name->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(name);
  auto* cancel = button(uiQText("Cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { prompts_.cancel(); });
  layout->addWidget(cancel, 0, Qt::AlignCenter);
  return view;
}

void SecurityKeyPromptOverlay::refresh() {
  const auto& pin = prompts_.pinRequest();
  const auto& instruction = prompts_.instruction();
  // The form survives only while the request has the same id. If an instruction changes during
  // request A, the typed PIN stays; when request B follows, its id differs and a new, empty form
  // replaces the old one.
  const bool keepForm = pin && form_ && formRequest_ == pin->id;
  if (!keepForm) {
    // The old content may be running its own button handler: it goes once that has returned.
    if (cardContent_) {
      card_->layout()->removeWidget(cardContent_);
      // Deletion comes later, so the old view is hidden and detached now, or it would still show
      // beside its successor until then.
      cardContent_->hide();
      cardContent_->setParent(nullptr);
      cardContent_->deleteLater();
    }
    cardContent_ = nullptr;
    // Other methods take a non-null form_ to mean that a form is on the card, so it must not keep
    // pointing at the one being deleted.
    form_ = nullptr;
    formRequest_.reset();
    if (pin) {
      form_ = new SecurityKeyPINForm(prompts_, *pin);
      formRequest_ = pin->id;
      cardContent_ = form_;
    } else if (instruction) {
      cardContent_ = instructionView(*instruction);
    }
    if (cardContent_) card_->layout()->addWidget(cardContent_);
  }
  const bool visible = cardContent_ != nullptr;
  if (visible) {
    // The overlay takes the host's size first, because the card's width and position below are
    // computed from it.
    setGeometry(parentWidget()->rect());
    // The card leaves 32 pixels of the host's width free, within limits: a host 300 wide gives
    // 268, one 1000 wide gives 380, and one 150 wide gives the minimum of 200.
    card_->setFixedWidth(std::min(380, std::max(200, width() - 32)));
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    raise();
  }
  setVisible(visible);
  // The card takes the keyboard, so Escape reaches it and no key reaches the content below.
  if (visible && form_)
    form_->pinField()->setFocus(Qt::OtherFocusReason);
  else if (visible)
    setFocus(Qt::OtherFocusReason);
}

bool SecurityKeyPromptOverlay::eventFilter(QObject* watched, QEvent* event) {
  // A child added to the host is stacked on top, so the overlay has to raise itself again. While
  // hidden it skips both events, since refresh() sets geometry and stacking when it next appears.
  if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
    if (isVisible()) {
      setGeometry(parentWidget()->rect());
      card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
      if (event->type() == QEvent::ChildAdded) raise();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SecurityKeyPromptOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Black at alpha 64 of 255 darkens the host by about a quarter. The card is a child widget and
  // is painted afterwards, so it stays undimmed.
  painter.fillRect(rect(), QColor(0, 0, 0, 64));
}

void SecurityKeyPromptOverlay::keyPressEvent(QKeyEvent* event) {
  // With a form on the card Escape means an unanswered PIN, which the form reports itself; only an
  // instruction is cancelled from here.
  if (event->key() == Qt::Key_Escape && !form_) {
    event->accept();
    prompts_.cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace cvl
