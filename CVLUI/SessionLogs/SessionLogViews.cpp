/*
 * Puts the recording controls on a terminal session: a toolbar menu, a badge over the content, a
 * bookmark prompt and the log browser's dialog. The widgets hold no recording state; they call the
 * controller or read the session, and redraw when either signals a change. Sessions are held
 * through `QPointer`, which turns null when the session is destroyed, so each use tests it first.
 * Both dialogs follow a request kept in the controller: setting it opens the dialog, clearing it
 * closes the dialog, and a dialog that finishes clears it in turn.
 */
#include "CVLUI/SessionLogs/SessionLogViews.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/SessionLogs/SessionLogBrowserView.h"
#include "CVLUI/Widgets/SessionLogSymbols.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Adds "Add Bookmark…" and "Stop Recording", shared by the toolbar menu and the badge.
void addRecordingItems(QMenu& menu, SessionLogController& controller, QPointer<TerminalSession> session) {
  // The lambdas copy the `QPointer`, so an item picked after the session is gone does nothing.
  QObject::connect(menu.addAction(sessionLogIcon("bookmark"), uiQText("Add Bookmark…")), &QAction::triggered, &menu,
                   [&controller, session] {
                     if (session) controller.beginBookmark(*session);
                   });
  QObject::connect(menu.addAction(sessionLogIcon("stop.circle"), uiQText("Stop Recording")), &QAction::triggered,
                   &menu, [&controller, session] {
                     if (session) controller.stopRecording(*session);
                   });
}

// A destroyed session counts as not paused.
bool writePaused(const SessionLogController& controller, const QPointer<TerminalSession>& session) {
  return session && controller.isPaused(session->id());
}

// What the badge says while the log cannot be written.
const char* const pausedBadgeText = "NOT WRITTEN";

}  // namespace

SessionLogButton::SessionLogButton(SessionLogController& controller, TerminalSession& session, QWidget* parent)
    : QToolButton(parent), controller_(controller), session_(&session) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setText(uiQText("Session Log"));
  setMenu(new QMenu(this));
  // Refreshes the items just before they show, in addition to the rebuild that `render()` does on
  // each change.
  connect(menu(), &QMenu::aboutToShow, this, &SessionLogButton::rebuildMenu);
  connect(&session, &TerminalSession::isRecordingOutputChanged, this, &SessionLogButton::render);
  connect(&controller_, &SessionLogController::pausedChanged, this, &SessionLogButton::render);
  render();
  rebuildMenu();
}

void SessionLogButton::render() {
  const bool recording = session_ && session_->isRecordingOutput();
  setIcon(sessionLogIcon(recording ? "record.circle.fill" : "record.circle"));
  // The paused text is considered only while recording; an idle session gets the plain title even
  // if the controller reports it as paused.
  setToolTip(!recording                           ? uiQText("Session Log")
             : writePaused(controller_, session_) ? uiQText("The session log cannot be written at the moment")
                                                  : uiQText("Recording the session output"));
  setStyleSheet(recording ? "QToolButton { color: #e0352b; }" : QString());
  rebuildMenu();
}

void SessionLogButton::rebuildMenu() {
  QMenu* items = menu();
  // `clear()` deletes the actions the menu owns, and their connections go with them, so repeated
  // rebuilds do not stack up handlers.
  items->clear();
  if (session_ && session_->isRecordingOutput()) {
    addRecordingItems(*items, controller_, session_);
  } else {
    connect(items->addAction(sessionLogIcon("record.circle"), uiQText("Start Recording")), &QAction::triggered, this,
            [this] {
              if (session_) controller_.startRecording(*session_);
            });
  }
  items->addSeparator();
  connect(items->addAction(sessionLogIcon("doc.text.magnifyingglass"), uiQText("Session Logs…")), &QAction::triggered,
          this, [this] { controller_.setShowingBrowser(true); });
}

// For a session that is not recording this gives "Start Recording", "" and "Session Logs…", in the
// current language.
std::vector<std::string> SessionLogButton::itemTexts() const {
  std::vector<std::string> texts;
  for (const QAction* action : menu()->actions()) texts.push_back(action->isSeparator() ? "" : action->text().toStdString());
  return texts;
}

RecordingIndicator::RecordingIndicator(SessionLogController& controller, TerminalSession& session, QWidget* parent)
    : QToolButton(parent), controller_(controller), session_(&session) {
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  auto* items = new QMenu(this);
  // Built once and never refreshed: the badge shows only while recording, when both items apply.
  addRecordingItems(*items, controller_, session_);
  setMenu(items);
  connect(&session, &TerminalSession::isRecordingOutputChanged, this, &RecordingIndicator::render);
  connect(&controller_, &SessionLogController::pausedChanged, this, &RecordingIndicator::render);
  render();
}

// Used for measuring as well as painting, so the badge's width always fits the text it draws.
QString RecordingIndicator::badgeText() const {
  return writePaused(controller_, session_) ? uiQText(pausedBadgeText) : QStringLiteral("REC");
}

void RecordingIndicator::render() {
  if (writePaused(controller_, session_)) {
    setAccessibleName(uiQText("The session log cannot be written at the moment"));
    setToolTip(
        uiQText("The session log cannot be written at the moment, so output is not recorded. Recording "
                "goes on by itself once the log can be written again; the gap is marked in the log."));
  } else {
    setAccessibleName(uiQText("Recording the session output"));
    setToolTip(uiQText("Recording the session output. Typed input is not recorded."));
  }
  setVisible(session_ && session_->isRecordingOutput());
  // The text may have switched between "REC" and the longer paused wording, which changes
  // `sizeHint()`; `update()` alone would repaint at the old size.
  updateGeometry();
  update();
}

// Must use the same font scaling and distances as `paintEvent()`, or the text would be cut off or
// sit off-centre.
QSize RecordingIndicator::sizeHint() const {
  QFont caption = font();
  caption.setPointSizeF(caption.pointSizeF() * 0.8);
  caption.setBold(true);
  const QFontMetrics metrics(caption);
  // Dot, spacing, text and the inner margins, inside a clear margin of 10 on every side.
  const int width = 8 + 5 + metrics.horizontalAdvance(badgeText()) + 16;
  const int height = std::max(8, metrics.height()) + 8;
  return QSize(width + 20, height + 20);
}

void RecordingIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont caption = font();
  caption.setPointSizeF(caption.pointSizeF() * 0.8);
  caption.setBold(true);
  const QFontMetrics metrics(caption);
  // Takes off the clear margin of 10 that `sizeHint()` added, leaving the capsule; the margin
  // still belongs to the button and takes clicks.
  const QRectF badge = QRectF(rect()).adjusted(10, 10, -10, -10);
  QPainterPath capsule;
  // A radius of half the height turns the short sides into half circles.
  capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
  painter.fillPath(capsule, QColor(0, 0, 0, 140));
  // Amber with a hollow dot while nothing is written.
  const bool paused = writePaused(controller_, session_);
  const QColor colour = paused ? QColor(255, 159, 10) : QColor(255, 59, 48);
  QColor border = colour;
  border.setAlpha(204);
  painter.setPen(QPen(border, 1));
  painter.drawPath(capsule);
  // Starts 8 inside the capsule, half of the 16 that `sizeHint()` counts as inner margins; the
  // other 8 remain to the right of the text.
  const QRectF dot(badge.left() + 8, badge.center().y() - 4, 8, 8);
  painter.setPen(paused ? QPen(colour, 1.5) : QPen(Qt::NoPen));
  painter.setBrush(paused ? QBrush(Qt::NoBrush) : QBrush(colour));
  // Half the 1.5 pen lies outside the path, so the hollow dot is drawn in by 0.75 to cover the
  // same 8 by 8 area as the filled one.
  painter.drawEllipse(paused ? dot.adjusted(0.75, 0.75, -0.75, -0.75) : dot);
  painter.setPen(Qt::white);
  painter.setFont(caption);
  painter.drawText(QRectF(dot.right() + 5, badge.top(), badge.right() - dot.right() - 5, badge.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, badgeText());
}

BookmarkPrompt::BookmarkPrompt(SessionLogController& controller, TerminalSession& session, QWidget* content)
    : QObject(content), controller_(controller), session_(&session), content_(content) {
  connect(&controller_, &SessionLogController::bookmarkSessionIDChanged, this, &BookmarkPrompt::render);
  // Opens the prompt at once if the controller already asks for a bookmark in this session.
  render();
}

// The bookmark is added before the dialog is accepted, because accepting emits `finished`, whose
// handler clears the bookmark session.
void BookmarkPrompt::confirm() {
  if (session_) controller_.addBookmark(*session_, controller_.bookmarkName());
  if (dialog_) dialog_->accept();
}

void BookmarkPrompt::render() {
  const bool showing = session_ && controller_.bookmarkSessionID() == session_->id();
  if (!showing) {
    if (dialog_) dialog_->close();
    return;
  }
  // A further signal for the same session must leave the open prompt alone, with whatever has been
  // typed in it.
  if (dialog_) return;
  auto* dialog = new QDialog(content_ ? content_->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(uiQText("Add Bookmark"));
  auto* layout = new QVBoxLayout(dialog);
  auto* title = new QLabel("<b>" + uiQText("Add Bookmark").toHtmlEscaped() + "</b>");
  auto* message = new QLabel(uiQText("Marks this point in the session log, so you can jump to it later."));
  message->setWordWrap(true);
  auto* name = new QLineEdit(QString::fromStdString(controller_.bookmarkName()));
  name->setPlaceholderText(uiQText("Name"));
  // The name lives in the controller and is updated on each edit; `confirm()` reads it from there,
  // not from the line edit.
  connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { controller_.setBookmarkName(text.toStdString()); });
  auto* buttons = new QDialogButtonBox;
  auto* add = buttons->addButton(uiQText("Add"), QDialogButtonBox::AcceptRole);
  buttons->addButton(uiQText("Cancel"), QDialogButtonBox::RejectRole);
  add->setDefault(true);
  connect(add, &QPushButton::clicked, this, &BookmarkPrompt::confirm);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(title);
  layout->addWidget(message);
  layout->addWidget(name);
  layout->addWidget(buttons);
  // Accepting, rejecting and closing the window all end in `finished`, so this one connection
  // withdraws the request in each case. The signal this may raise comes back to `render()`, which
  // then finds nothing to show.
  connect(dialog, &QDialog::finished, this, [this] { controller_.setBookmarkSessionID(std::nullopt); });
  // `WA_DeleteOnClose` deletes the dialog after it closes and the `QPointer` becomes null, which
  // lets the next request build a new one.
  dialog_ = dialog;
  dialog->show();
  // With the suggested name selected, typing replaces it and Enter accepts it.
  name->selectAll();
  name->setFocus();
}

RecordingControls::RecordingControls(SessionLogController& controller, TerminalSession& session, QWidget* content)
    : QObject(content),
      content_(content),
      indicator_(new RecordingIndicator(controller, session, content)),
      prompt_(new BookmarkPrompt(controller, session, content)) {
  // `of()` finds the controls by this name, so the two strings must stay equal.
  setObjectName("recordingControls");
  content->installEventFilter(this);
  // Connected after the indicator was constructed, and slots run in connection order: the badge
  // has already updated its visibility and text when `place()` measures it.
  connect(&session, &TerminalSession::isRecordingOutputChanged, this, &RecordingControls::place);
  connect(&controller, &SessionLogController::pausedChanged, this, &RecordingControls::place);
  place();
}

RecordingControls* RecordingControls::of(const QWidget* content) {
  // Searches direct children only, so controls that belong to a content nested inside this one are
  // not returned.
  return content ? content->findChild<RecordingControls*>("recordingControls", Qt::FindDirectChildrenOnly) : nullptr;
}

// Only watches: the base class result is passed on, so the content still handles the event itself.
bool RecordingControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
  return QObject::eventFilter(watched, event);
}

// The badge keeps its own size; its clear margin is part of it. While it shows, the terminal's
// text starts below it rather than under it.
void RecordingControls::place() {
  const QSize size = indicator_->sizeHint();
  // The badge is in no layout, so it is positioned by hand. For a content 800 wide and a badge 73
  // wide it starts at 727, and its capsule ends 10 short of the edge.
  indicator_->setGeometry(content_->width() - size.width(), 0, size.width(), size.height());
  indicator_->raise();
  if (auto* session = qobject_cast<SessionContent*>(content_)) {
    // `isVisibleTo()` asks whether the badge would show if the content did, so the inset is also
    // right while the content itself is hidden.
    session->setTopInset(indicator_->isVisibleTo(content_) ? size.height() : 0);
  }
}

SessionLogBrowserSheet::SessionLogBrowserSheet(SessionLogController& controller, QWidget* window,
                                               std::function<bool()> enabled)
    : QObject(window), controller_(controller), window_(window), enabled_(std::move(enabled)) {
  connect(&controller_, &SessionLogController::showingBrowserChanged, this, &SessionLogBrowserSheet::update);
  update();
}

void SessionLogBrowserSheet::update() {
  // An empty `enabled_` counts as permission. A request made while it returns false stays pending
  // until a later `update()` finds it allowed.
  const bool present = controller_.showingBrowser() && (!enabled_ || enabled_());
  if (!present) {
    // Closing emits `finished`, which also drops the request, so a browser closed because
    // `enabled_` turned false does not reappear by itself.
    if (dialog_) dialog_->close();
    return;
  }
  if (dialog_) return;
  auto* dialog = new QDialog(window_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(uiQText("Session Logs"));
  dialog->setMinimumSize(560, 440);
  dialog->resize(720, 600);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* browser = new SessionLogBrowserView(controller_);
  connect(browser, &SessionLogBrowserView::doneRequested, dialog, &QDialog::accept);
  // The browser is created without a parent; adding it to the layout makes the dialog its owner,
  // so both are deleted together.
  layout->addWidget(browser);
  connect(dialog, &QDialog::finished, this, [this] { controller_.setShowingBrowser(false); });
  dialog_ = dialog;
  dialog->show();
}

}  // namespace cvl
