/*
 * Adds menu, paste, drop, zoom and suggestion handling on top of the engine view. Pastes and drops
 * are offered to the callbacks set on the view, and a refused paste falls back to the engine's
 * own. Pinch and Ctrl+wheel both end in zoomTo, which hands the size to onZoom when that is set.
 * While suggestions show, an application-wide event filter routes key presses to
 * handleSuggestionKey, and it is removed with the popup or the view. Public entry points that
 * change state mostly check for the main thread first and abort elsewhere.
 */
#include "CVLTerminal/View/CVLTerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QThread>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalPreferences.h"
#include "CVLTerminal/View/TerminalStrings.h"
#include "CVLTerminal/View/TerminalZoom.h"

namespace cvl {

namespace {

// The application-wide key-down monitor installed while a suggestion shows. It holds the view
// weakly and lets every event pass once the view is gone.
class SuggestionKeyMonitor : public QObject {
 public:
  explicit SuggestionKeyMonitor(CVLTerminalView* view) : view_(view) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    // Returning false lets the event go on; true swallows it before the receiver sees it.
    if (event->type() != QEvent::KeyPress || !view_) return false;
    return view_->handleSuggestionKey(receiver, *static_cast<QKeyEvent*>(event));
  }

 private:
  QPointer<CVLTerminalView> view_;
};

// The view is confined to the main thread; a call from elsewhere is a programming error.
void requireMainThread() {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) return;
  std::fputs("cvl: terminal view used off the main thread\n", stderr);
  std::abort();
}

constexpr Qt::KeyboardModifiers kSuggestionBlockers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

CVLTerminalView::CVLTerminalView(const QRect& frame, QWidget* parent)
    : CVLTerminalView(nullptr, frame, parent) {}

CVLTerminalView::CVLTerminalView(std::shared_ptr<TerminalEngine> engine, const QRect& frame, QWidget* parent)
    : TerminalEngineView(std::move(engine), parent), menu_(new QMenu(this)) {
  requireMainThread();
  setGeometry(frame);
  updateGrid();
  const TerminalStrings& strings = TerminalStrings::shared();
  // The order copy, paste, select all is relied on by menuForEvent, which sets the texts again by
  // position.
  connect(menu_->addAction(QString::fromStdString(strings.copy)), &QAction::triggered, this,
          &CVLTerminalView::copy);
  connect(menu_->addAction(QString::fromStdString(strings.paste)), &QAction::triggered, this,
          &CVLTerminalView::paste);
  menu_->addSeparator();
  connect(menu_->addAction(QString::fromStdString(strings.selectAll)), &QAction::triggered, this,
          &CVLTerminalView::selectAll);
  setAcceptDrops(true);
  setOptionAsMeta(TerminalPreferences::current().optionAsMeta);
  // The callback holds a bare this, so the destructor has to remove it.
  preferencesObserver_ = TerminalPreferences::addObserver([this] { preferencesChanged(); });
}

CVLTerminalView* CVLTerminalView::of(TerminalSession& session) {
  if (auto* attached = session.terminalView()) return attached;
  auto* view = new CVLTerminalView(session.sharedEngine(), QRect(0, 0, 640, 384));
  // The view is also the context object, so the connection vanishes if the view goes first. The
  // destroyed signal comes from the QObject destructor, when the TerminalSession part is already
  // gone, so the view's destructor must not use the session.
  QObject::connect(&session, &QObject::destroyed, view, [view] { delete view; });
  session.attachView(view);
  return view;
}

CVLTerminalView::~CVLTerminalView() {
  TerminalPreferences::removeObserver(preferencesObserver_);
  removeSuggestionKeyMonitor();
}

QStringList CVLTerminalView::acceptedDragTypes() {
  return {QStringLiteral("text/uri-list"), QStringLiteral("image/png"), QStringLiteral("image/tiff")};
}

void CVLTerminalView::preferencesChanged() {
  requireMainThread();
  setOptionAsMeta(TerminalPreferences::current().optionAsMeta);
  // The suggestion source is held weakly and may be gone by now.
  if (auto attached = autocomplete.lock()) attached->update();
}

// --- context menu ---

QMenu* CVLTerminalView::menuForEvent() {
  const TerminalStrings& strings = TerminalStrings::shared();
  const std::array<const std::string*, 3> titles = {&strings.copy, &strings.paste, &strings.selectAll};
  std::size_t next = 0;
  for (QAction* action : menu_->actions()) {
    // Separators take no title, so the third title lands on the action after the separator.
    if (action->isSeparator()) continue;
    if (next == titles.size()) break;
    action->setText(QString::fromStdString(*titles[next++]));
  }
  return menu_;
}

void CVLTerminalView::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once, unlike exec, so no nested event loop runs inside the handler.
  menuForEvent()->popup(event->globalPos());
  event->accept();
}

// --- paste and drop ---

// The clipboard and the primary selection go through the same checks.
void CVLTerminalView::pasteFrom(QClipboard::Mode mode) {
  requireMainThread();
  const QMimeData* pasteboard = QApplication::clipboard()->mimeData(mode);
  // Files and images are offered first, then text. The first handler to return true ends the
  // paste; a false answer, or no handler, passes it on, at last to the engine view.
  if (pasteboard && onFileDrop) {
    auto items = TerminalDroppedItem::read(*pasteboard);
    if (items && !items->empty() && onFileDrop(*items)) return;
  }
  if (pasteboard && pasteboard->hasText() && onPasteRequest) {
    if (onPasteRequest(pasteboard->text().toStdString())) return;
  }
  TerminalEngineView::pasteFrom(mode);
}

Qt::DropAction CVLTerminalView::dragOperation(const QMimeData& pasteboard) const {
  if (!onFileDrop) return Qt::IgnoreAction;
  // One local file among the URLs is enough. An image counts only when the drag carries no text.
  for (const QUrl& url : pasteboard.urls()) {
    if (url.isLocalFile()) return Qt::CopyAction;
  }
  if (!pasteboard.hasText() && (pasteboard.hasFormat("image/png") || pasteboard.hasFormat("image/tiff"))) {
    return Qt::CopyAction;
  }
  return Qt::IgnoreAction;
}

bool CVLTerminalView::performDrop(const QMimeData& pasteboard) {
  requireMainThread();
  auto items = TerminalDroppedItem::read(pasteboard);
  if (!onFileDrop || !items || items->empty()) return false;
  return onFileDrop(*items);
}

void CVLTerminalView::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting here is no promise: performDrop can still refuse once the items are read and the
  // handler has answered.
  const Qt::DropAction action = dragOperation(*event->mimeData());
  if (action == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(action);
  event->accept();
}

void CVLTerminalView::dragMoveEvent(QDragMoveEvent* event) {
  if (dragOperation(*event->mimeData()) == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  // dragOperation yields either copy or ignore, so copy is the only action left here.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CVLTerminalView::dropEvent(QDropEvent* event) {
  if (performDrop(*event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// --- zoom ---

void CVLTerminalView::magnify(MagnifyPhase phase, double magnification) {
  requireMainThread();
  switch (phase) {
    case MagnifyPhase::began:
      // Sizes are worked out from the font at the start of the pinch, not from the last step, so
      // rounding does not pile up. With base 12 and changes of 0.1 and 0.15, pinchSize gets 12 and
      // 1.25.
      pinchBase = terminalFont().pointSizeF();
      pinchScale = 0;
      return;
    case MagnifyPhase::changed:
      pinchScale += magnification;
      zoomTo(TerminalZoom::pinchSize(pinchBase, 1 + pinchScale));
      return;
    // Ended, cancelled and the remaining phases only clear the sum; the size reached so far stays.
    default:
      pinchScale = 0;
      return;
  }
}

void CVLTerminalView::zoomTo(double size) {
  // An unchanged size stops here, so onZoom is not called for nothing.
  if (size == terminalFont().pointSizeF()) return;
  // With a handler set, the view leaves its own font alone.
  if (onZoom) {
    onZoom(size);
    return;
  }
  QFont font = terminalFont();
  font.setPointSizeF(size);
  setTerminalFont(font);
}

bool CVLTerminalView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
      case Qt::BeginNativeGesture:
        magnify(MagnifyPhase::began, 0);
        return true;
      case Qt::ZoomNativeGesture:
        magnify(MagnifyPhase::changed, gesture->value());
        return true;
      case Qt::EndNativeGesture:
        magnify(MagnifyPhase::ended, 0);
        return true;
      default:
        // Other native gestures fall through to the engine view.
        break;
    }
  }
  return TerminalEngineView::event(event);
}

// Ctrl+wheel zooms one point per notch, through the same road as a pinch.
void CVLTerminalView::wheelEvent(QWheelEvent* event) {
  // An exact match: Ctrl together with Shift scrolls as the engine view decides.
  if (event->modifiers() == Qt::ControlModifier) {
    // Qt reports 120 units for a usual wheel notch, while fine devices send less at a time. Two
    // moves of 80 make 160: one step, with 40 kept. Division truncates toward zero, so downward
    // movement works alike.
    zoomWheelRemainder_ += event->angleDelta().y();
    const int steps = zoomWheelRemainder_ / 120;
    zoomWheelRemainder_ %= 120;
    if (steps != 0) {
      const double current = terminalFont().pointSizeF();
      // pinchSize wants a factor, so one point up from 12 is passed as 13 / 12.
      zoomTo(TerminalZoom::pinchSize(current, (current + steps) / current));
    }
    event->accept();
    return;
  }
  TerminalEngineView::wheelEvent(event);
}

// --- suggestions ---

void CVLTerminalView::showSuggestions(const std::vector<std::string>& commands,
                                      const std::string& typedText) {
  requireMainThread();
  if (commands.empty()) {
    // The QPointer clears itself on deletion, so the next non-empty call builds a new popup.
    delete suggestionPopup_;
    removeSuggestionKeyMonitor();
    return;
  }
  if (!suggestionPopup_) {
    suggestionPopup_ = new SuggestionPopupView();
    QPointer<CVLTerminalView> weak(this);
    suggestionPopup_->onAccept = [weak] {
      if (weak) weak->acceptTopSuggestion();
    };
    // A widget given to a parent that is already visible stays hidden until show is called.
    suggestionPopup_->setParent(this);
    suggestionPopup_->show();
  }
  // The first command is displayed and the rest are only counted: four commands pass 3.
  suggestionPopup_->display(QString::fromStdString(commands.front()), QString::fromStdString(typedText),
                            static_cast<int>(commands.size()) - 1, terminalFont(), foregroundColor(),
                            backgroundColor());
  suggestionPopup_->place(QRectF(caretFrame()), QRectF(rect()), true);
  // Later refills keep the installed filter, so a key press is not handled twice.
  if (!suggestionKeyMonitor_) {
    suggestionKeyMonitor_ = std::make_unique<SuggestionKeyMonitor>(this);
    qApp->installEventFilter(suggestionKeyMonitor_.get());
  }
}

void CVLTerminalView::removeSuggestionKeyMonitor() {
  if (!suggestionKeyMonitor_) return;
  // The application object may already be gone when a view is destroyed late.
  if (qApp) qApp->removeEventFilter(suggestionKeyMonitor_.get());
  suggestionKeyMonitor_.reset();
}

void CVLTerminalView::acceptTopSuggestion() {
  auto attached = autocomplete.lock();
  if (!attached) return;
  if (auto command = attached->firstSuggestionCommand()) attached->accept(*command);
}

bool CVLTerminalView::handleSuggestionKey(QObject* receiver, const QKeyEvent& event) {
  // An application filter can meet one key press several times, at the window and then at the
  // widget. Only the pass addressed to this view counts, and only while it has its window's focus.
  if (receiver != this || !isVisible() || window()->focusWidget() != this) return false;
  if (event.modifiers() & kSuggestionBlockers) return false;
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Right: {
      auto attached = autocomplete.lock();
      // With nothing to accept, Tab and Right reach the terminal as usual.
      if (!attached || !attached->firstSuggestionCommand()) return false;
      acceptTopSuggestion();
      return true;
    }
    case Qt::Key_Escape:
      // Escape closes the suggestions but is not consumed, so the terminal gets it too.
      if (auto attached = autocomplete.lock()) attached->dismiss();
      return false;
    default:
      return false;
  }
}

// --- emulator output ---

// Replies and pastes leave one event-loop turn later, marked, never from inside the engine's
// own processing; they are dropped when the view is gone by then.
void CVLTerminalView::emulatorOutput(Bytes bytes) {
  requireMainThread();
  QMetaObject::invokeMethod(
      this,
      [this, bytes = std::move(bytes)] {
        // The delegate is looked up when the queued call runs, not when the output was made; with
        // none set by then, the bytes are dropped.
        auto target = delegate();
        if (!target) return;
        // The flag covers just the send call, so a delegate has to read it there and not later.
        isSendingTerminalBytes_ = true;
        target->send(bytes);
        isSendingTerminalBytes_ = false;
      },
      Qt::QueuedConnection);
}

}  // namespace cvl
