/*
 * Stacks a session's terminal and everything laid over it in one grid cell, so that later widgets
 * lie above earlier ones and alignment places each. The session's signals lead to refreshState()
 * or refreshPaste(), which redraw from the session, while the buttons and the paste alert hand the
 * user's decision back to the model or the session. Return and Enter reach the end card by two
 * routes, an event filter on the terminal and this widget's own key handler, and one shared test
 * decides for both.
 */
#include "CVLUI/Session/SessionContent.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionHost.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/PasteInspection.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLUI/Session/MoshLinkBanner.h"
#include "CVLUI/Session/PasteUploadSheet.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionCard.h"
#include "CVLUI/Session/TerminalMarginBackdrop.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/PasteUpload.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string pastePreview(const std::string& text, int lineLimit, int lengthLimit) {
  // Starting with one empty line keeps lines.back() valid from the first character on, and for
  // empty text.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR with an LF behind it is a single break: "a\r\nb" splits into "a" and "b" with no
      // empty line between.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    if (line.find_first_not_of(" \t") != std::string::npos) kept.push_back(line);
  }
  std::vector<std::string> shown;
  for (const auto& line : kept) {
    if (static_cast<int>(shown.size()) == lineLimit) break;
    const auto limit = static_cast<std::size_t>(lengthLimit);
    // Controls become escapes before the cut, so `lengthLimit` bounds the displayed line and not
    // the raw one.
    const std::string visible = PasteInspection::showingControls(line);
    shown.push_back(Text::characterCount(visible) > limit ? Text::prefixCharacters(visible, limit) + "…" : visible);
  }
  // Compared with the non-blank lines, so blank ones never cause the mark. With a limit of 3, five
  // non-blank lines give three and “…”, while exactly three give no mark.
  if (static_cast<int>(kept.size()) > lineLimit) shown.emplace_back("…");
  std::string result = uiText("Each line may run as a command as soon as it is pasted.");
  // The whole text is inspected, not just the lines shown, so a control character far down in a
  // long paste is still named.
  const std::string controls = PasteInspection::inspect(text).controls;
  if (!controls.empty()) {
    result += ' ';
    result += uiText("It holds control characters, which are left out: %1", {controls});
  }
  // A paste of blank lines alone shows the warning without a preview.
  if (shown.empty()) return result;
  result += "\n\n";
  for (std::size_t i = 0; i < shown.size(); ++i) result += (i ? "\n" : "") + shown[i];
  return result;
}

std::string pasteConfirmationTitle(int lineCount, int relayTargetCount) {
  // The relay count leaves out this session, hence the + 1 below: two targets ask “Paste into 3
  // sessions?”. A relayed paste does not mention its line count.
  if (relayTargetCount < 1)
    return lineCount == 1 ? uiText("Paste 1 line?") : uiText("Paste %1 lines?", {std::to_string(lineCount)});
  return uiText("Paste into %1 sessions?", {std::to_string(relayTargetCount + 1)});
}

// --- SessionContent ---

SessionContent::SessionContent(AppModel& model, std::shared_ptr<TerminalSession> session, bool focusOnAppear,
                               QWidget* parent)
    : QWidget(parent), model_(model), session_(std::move(session)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  backdrop_ = new TerminalMarginBackdrop(session_, this);
  grid->addWidget(backdrop_, 0, 0);
  // Shares the cell with the backdrop and is inset by its width, which leaves the backdrop visible
  // around the terminal. The layout is kept in a member because setTopInset() changes these
  // margins later.
  auto* terminalLayer = new QWidget;
  auto* terminalLayout = new QVBoxLayout(terminalLayer);
  terminalLayout_ = terminalLayout;
  terminalLayout->setContentsMargins(TerminalMarginBackdrop::width, TerminalMarginBackdrop::width,
                                     TerminalMarginBackdrop::width, TerminalMarginBackdrop::width);
  hostView_ = TerminalSessionHost{session_, focusOnAppear, true}.makeView(terminalLayer);
  terminalLayout->addWidget(hostView_);
  grid->addWidget(terminalLayer, 0, 0);

  linkBanner_ = new MoshLinkBanner(session_);
  auto* linkHolder = new QWidget;
  auto* linkLayout = new QVBoxLayout(linkHolder);
  linkLayout->setContentsMargins(10, 10, 10, 10);
  linkLayout->addWidget(linkBanner_);
  grid->addWidget(linkHolder, 0, 0, Qt::AlignTop | Qt::AlignHCenter);

  banner_ = new RemoteClipboardBanner(model_, session_);
  banner_->setMaximumWidth(560);
  auto* bannerHolder = new QWidget;
  auto* bannerLayout = new QVBoxLayout(bannerHolder);
  bannerLayout->setContentsMargins(10, 10, 10, 10);
  bannerLayout->addWidget(banner_);
  grid->addWidget(bannerHolder, 0, 0, Qt::AlignBottom | Qt::AlignRight);

  overlay_ = new SessionCard(12);
  overlay_->setObjectName("sessionStateOverlay");
  overlay_->setMaximumWidth(420);
  auto* card = new QVBoxLayout(overlay_);
  card->setSpacing(10);
  auto* heading = new QHBoxLayout;
  heading->addStretch();
  progress_ = new QProgressBar;
  // An empty range makes Qt draw a busy indicator instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(48, 10);
  heading->addWidget(progress_);
  overlayIcon_ = new QLabel;
  heading->addWidget(overlayIcon_);
  overlayTitle_ = new QLabel;
  overlayTitle_->setTextFormat(Qt::PlainText);
  QFont headline = overlayTitle_->font();
  headline.setBold(true);
  overlayTitle_->setFont(headline);
  heading->addWidget(overlayTitle_);
  heading->addStretch();
  card->addLayout(heading);
  overlayMessage_ = new QLabel;
  overlayMessage_->setObjectName("overlayMessage");
  overlayMessage_->setTextFormat(Qt::PlainText);
  overlayMessage_->setWordWrap(true);
  overlayMessage_->setAlignment(Qt::AlignCenter);
  overlayMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  card->addWidget(overlayMessage_);
  endButtons_ = new QWidget;
  auto* row = new QHBoxLayout(endButtons_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  close_ = new QPushButton(uiQText("Close"));
  reconnect_ = new QPushButton(uiQText("Reconnect"));
  // Qt presses a default button by itself only inside a dialog, so this class handles Return and
  // Enter.
  reconnect_->setDefault(true);
  row->addWidget(close_);
  row->addWidget(reconnect_);
  row->addStretch();
  card->addWidget(endButtons_);
  grid->addWidget(overlay_, 0, 0, Qt::AlignCenter);
  connect(close_, &QPushButton::clicked, this, [this] { model_.closeSession(session_); });
  connect(reconnect_, &QPushButton::clicked, this, [this] { model_.reconnectSession(session_); });

  // The terminal keeps the focus when its session ends and claims every key; Return and Enter
  // then belong to the card's default button.
  if (auto* terminal = session_->terminalView()) terminal->installEventFilter(this);

  connect(session_.get(), &TerminalSession::stateChanged, this, &SessionContent::refreshState);
  connect(session_.get(), &TerminalSession::titleChanged, this, &SessionContent::refreshState);
  connect(session_.get(), &TerminalSession::pendingPasteChanged, this, &SessionContent::refreshPaste);
  // The session may already have ended or hold a pending paste before this widget exists, so both
  // refreshes run once here without waiting for a signal.
  uploadPresenter_ = new PasteUploadPresenter(model_, session_->id(), this);
  refreshState();
  refreshPaste();
}

// Deleting an open dialog does not emit `finished`, so the pending paste stays with the session
// and a SessionContent made for it later asks again. The host view is a child that the base
// destructor deletes, so it has to be dismantled here while it still exists.
SessionContent::~SessionContent() {
  delete pasteAlert_;
  delete uploadPresenter_;
  TerminalSessionHost::dismantleView(*hostView_);
}

void SessionContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // 20 is the left and right margin of the banner's holder, 10 each: a width of 500 leaves the
  // banner 480.
  banner_->fitButtons(width() - 20);
}

bool SessionContent::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends ShortcutOverride ahead of KeyPress. Accepting it keeps the key from going to a
  // shortcut, and clicking only on KeyPress makes one keystroke reconnect once.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    if (activatesEndCard(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      if (event->type() == QEvent::KeyPress) reconnect_->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Serves keys that arrive at this widget itself, either because it has the focus or because a
// child ignored them.
void SessionContent::keyPressEvent(QKeyEvent* event) {
  if (activatesEndCard(*event)) {
    reconnect_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool SessionContent::activatesEndCard(const QKeyEvent& key) const {
  if (session_->state().kind != TerminalSession::State::Case::ended || endButtons_->isHidden()) return false;
  // Enter on the keypad carries the keypad modifier, which must not count; Shift+Return or
  // Ctrl+Return still fails the test and goes on as an ordinary key.
  const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

void SessionContent::setTopInset(int inset) {
  // The height is read back from the backdrop instead of taken from `inset`, so the text margin
  // and the backdrop agree on the same value.
  backdrop_->setTop(inset);
  const int width = TerminalMarginBackdrop::width;
  terminalLayout_->setContentsMargins(width, backdrop_->top(), width, width);
}

int SessionContent::topInset() const { return backdrop_->top(); }

// The label keeps its old text while the overlay is hidden, so the hidden case has to answer with
// an empty string.
QString SessionContent::overlayTitle() const { return overlay_->isHidden() ? QString() : overlayTitle_->text(); }
QString SessionContent::overlayMessage() const {
  return overlay_->isHidden() || overlayMessage_->isHidden() ? QString() : overlayMessage_->text();
}

// Redraws the overlay for the three states: connecting shows the progress bar and the title,
// connected hides the whole card, and ended shows the icon and the buttons.
void SessionContent::refreshState() {
  const auto& state = session_->state();
  using Case = TerminalSession::State::Case;
  overlay_->setVisible(state.kind != Case::connected);
  endButtons_->setVisible(state.kind == Case::ended);
  // click() does nothing on a disabled button, so a reconnect can be started from the ended state
  // only.
  reconnect_->setEnabled(state.kind == Case::ended);
  progress_->setVisible(state.kind == Case::connecting);
  overlayIcon_->setVisible(state.kind == Case::ended);
  if (state.kind == Case::connecting) {
    overlayTitle_->setText(uiQText("Connecting to %1…", {session_->title()}));
    overlayMessage_->hide();
  } else if (state.kind == Case::ended) {
    // A reason marks a failure; an end without one is an ordinary close and shows no message.
    const bool failed = state.reason.has_value();
    overlayIcon_->setPixmap(
        SymbolIcon::icon(failed ? "exclamationmark.triangle.fill" : "powerplug").pixmap(16, 16));
    overlayTitle_->setText(failed ? uiQText("Connection failed") : uiQText("Session ended"));
    overlayMessage_->setVisible(failed);
    const auto message = QString::fromStdString(state.reason.value_or(""));
    overlayMessage_->setText(message);
    // A wrapped label asks for a narrow width of its own: a sentence that fits the card stays on
    // one line, so a device path in it is not broken at a slash.
    const auto margins = overlay_->layout()->contentsMargins();
    // With layout margins of 11, `widest` is 420 - 22 = 398. A sentence 300 pixels wide gets a
    // minimum of 302 and stays on one line; one of 600 gets 398 and wraps.
    const int widest = overlay_->maximumWidth() - margins.left() - margins.right();
    const int needed = overlayMessage_->fontMetrics().horizontalAdvance(message) + 2;
    overlayMessage_->setMinimumWidth(std::min(widest, needed));
  }
}

void SessionContent::refreshPaste() {
  const auto& pending = session_->pendingPaste();
  if (!pending) {
    if (pasteAlert_) {
      // The member is cleared first, and hide() does not emit `finished`, so taking the alert away
      // does not count as an answer. deleteLater() is needed because this can run from within the
      // alert's own `finished` handler, when the session drops the paste it has just been told
      // about.
      auto* alert = pasteAlert_.data();
      pasteAlert_ = nullptr;
      alert->hide();
      alert->deleteLater();
    }
    return;
  }
  // One alert at a time: while it is open, further changes of the pending paste do not open a
  // second one.
  if (pasteAlert_) return;
  auto* alert = new QMessageBox(QMessageBox::Warning,
                                QString::fromStdString(pasteConfirmationTitle(pending->lineCount, session_->relayTargetCount())),
                                QString::fromStdString(pastePreview(pending->text, 3, 60)), QMessageBox::NoButton, this);
  alert->setTextFormat(Qt::PlainText);
  // macOS shows no title on a message box, so the question is repeated as the main text and the
  // preview moves to the smaller text below it.
  alert->setText(alert->windowTitle());
  alert->setInformativeText(QString::fromStdString(pastePreview(pending->text, 3, 60)));
  alert->setWindowModality(Qt::WindowModal);
  auto* paste = alert->addButton(uiQText("Paste"), QMessageBox::AcceptRole);
  auto* cancel = alert->addButton(uiQText("Cancel"), QMessageBox::RejectRole);
  // Escape and the window's close button then count as Cancel.
  alert->setEscapeButton(cancel);
  // A copy, because the alert is answered after this call has returned and the session's pending
  // paste may be gone or different by then. The session is handed exactly the paste that the user
  // saw.
  const auto presented = *pending;
  // Any way out but "Paste" leaves nothing pending.
  connect(alert, &QDialog::finished, this, [this, alert, paste, presented] {
    if (alert->clickedButton() == paste) {
      session_->confirmPendingPaste(presented);
    } else {
      session_->dismissPendingPaste();
    }
  });
  pasteAlert_ = alert;
  // open() returns at once, so the answer arrives through the `finished` handler above.
  alert->open();
}

PasteUploadSheet* SessionContent::uploadSheet() const { return uploadPresenter_->sheet(); }

}  // namespace cvl
