/*
 * Hosts one terminal view inside a QWidget, stretched over the host's whole area, with a blur
 * layer beneath it. Configuring attaches the session's view and applies its transparency; entering
 * a window then repeats the window-dependent steps: translucency, focus and watching for
 * activation. Activation changes go through a callback to the session, whose resulting
 * transparency comes back to the host. The terminal view is borrowed: another host may take it
 * over, so its parent is checked before it is resized or released.
 */
#include "CVLTerminal/View/TerminalHostView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <algorithm>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"

namespace cvl {

TerminalHostView::TerminalHostView(QWidget* parent)
    : QWidget(parent), blurView_(new QWidget), blurEffect_(new QGraphicsOpacityEffect(blurView_)) {
  assertMainThread();
  blurView_->setGraphicsEffect(blurEffect_);
  // Pinned before any terminal, so a terminal attached later stacks above it.
  pin(blurView_);
  blurView_->hide();
}

// Detaching first keeps QWidget's destructor from deleting the terminal along with the host's
// children.
TerminalHostView::~TerminalHostView() { detach(); }

double TerminalHostView::blurAlpha() const { return blurEffect_->opacity(); }

// Null while the host is itself top-level, which callers treat as not being in a window yet.
QWidget* TerminalHostView::hostWindow() const {
  QWidget* top = window();
  return top == this ? nullptr : top;
}

void TerminalHostView::pin(QWidget* view) {
  view->setParent(this);
  view->setGeometry(rect());
  // Needed because setParent hides the widget.
  view->show();
}

void TerminalHostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  blurView_->setGeometry(rect());
  if (terminal_ && terminal_->parentWidget() == this) terminal_->setGeometry(rect());
}

std::pair<bool, double> TerminalHostView::transparencyFor(const TerminalSession& session) {
  const TerminalTheme& theme = session.theme();
  const bool translucentWithoutBlur =
      theme.blur() <= 0 && theme.backgroundOpacity() < TerminalTheme::blurRequiredBelowOpacity;
  return {session.wantsWindowTransparency(), translucentWithoutBlur ? 0.5 : theme.blur()};
}

// The two flags are stored first because attaching and applying transparency read them. The
// callback holds weak pointers, so it may outlive both session and host.
void TerminalHostView::configure(TerminalSession& session, bool focusOnAppear, bool managesWindow) {
  assertMainThread();
  focusOnAppear_ = focusOnAppear;
  managesWindow_ = managesWindow;
  attach(CVLTerminalView::of(session));
  const auto [transparent, blur] = transparencyFor(session);
  applyTransparency(transparent, blur);
  if (!managesWindow) return;
  QPointer<TerminalSession> weakSession(&session);
  QPointer<TerminalHostView> weakHost(this);
  onWindowActiveChange = [weakSession, weakHost](bool active) {
    assertMainThread();
    // Reports of an unchanged state end here, so repeated ones do no work.
    if (!weakSession || active == weakSession->isWindowActive()) return;
    weakSession->setIsWindowActive(active);
    if (!weakHost) return;
    const auto [transparent, blur] = transparencyFor(*weakSession);
    weakHost->applyTransparency(transparent, blur);
  };
}

void TerminalHostView::attach(TerminalEngineView* view) {
  if (!view || (view == terminal_ && view->parentWidget() == this)) return;
  detach();
  view->setParent(nullptr);
  terminal_ = view;
  pin(view);
  focusIfNeeded();
}

// A view that already has another parent is only forgotten, not pulled out of its new place.
void TerminalHostView::detach() {
  if (terminal_ && terminal_->parentWidget() == this) terminal_->setParent(nullptr);
  terminal_ = nullptr;
}

void TerminalHostView::applyTransparency(bool transparent, double blur) {
  wantsTransparentWindow_ = transparent;
  blurView_->setVisible(transparent && blur > 0 && managesWindow_);
  // Doubled and clamped: a blur of 0.3 gives opacity 0.6, and anything from 0.5 up gives 1.
  blurEffect_->setOpacity(std::clamp(2 * blur, 0.0, 1.0));
  if (managesWindow_ && wantsTransparentWindow_) makeWindowTranslucent();
}

// Never undone here: the terminal's own background covers the window while transparency is off.
// Qt gives a window an alpha surface only when it creates the native window; set on a window that
// already has one, the attribute only stops Qt from filling and clearing the window's background,
// so whatever no child paints stays stale. Such a window stays opaque.
void TerminalHostView::makeWindowTranslucent() {
  QWidget* top = hostWindow();
  if (top && !top->testAttribute(Qt::WA_WState_Created))
    top->setAttribute(Qt::WA_TranslucentBackground, true);
}

bool TerminalHostView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Qt sends ParentChange only to the widget reparented, so a move of an ancestor is noticed at
  // the next Show, by comparing windows.
  if (event->type() == QEvent::ParentChange ||
      (event->type() == QEvent::Show && hostWindow() != enteredWindow_)) {
    movedToWindow();
  }
  return handled;
}

void TerminalHostView::movedToWindow() {
  assertMainThread();
  enteredWindow_ = hostWindow();
  if (managesWindow_ && wantsTransparentWindow_) makeWindowTranslucent();
  focusIfNeeded();
  observeWindow();
}

void TerminalHostView::focusIfNeeded() {
  QWidget* top = hostWindow();
  if (!focusOnAppear_ || !top || !terminal_) return;
  QPointer<QWidget> weakWindow(top);
  QPointer<TerminalEngineView> weakTerminal(terminal_.data());
  // Queued until control returns to the event loop; by then the terminal may be gone or in another
  // window, so both are checked again.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weakWindow, weakTerminal] {
        if (weakWindow && weakTerminal && weakTerminal->window() == weakWindow) {
          weakTerminal->setFocus(Qt::OtherFocusReason);
        }
      },
      Qt::QueuedConnection);
}

void TerminalHostView::observeWindow() {
  if (observedWindow_) observedWindow_->removeEventFilter(this);
  observedWindow_ = nullptr;
  QWidget* top = hostWindow();
  if (!managesWindow_ || !top) return;
  top->installEventFilter(this);
  observedWindow_ = top;
  QPointer<TerminalHostView> weakHost(this);
  // The filter sees only later changes, so the current state is reported once here.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weakHost] {
        if (weakHost) weakHost->reportWindowActive();
      },
      Qt::QueuedConnection);
}

bool TerminalHostView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == observedWindow_ && event->type() == QEvent::ActivationChange) reportWindowActive();
  return QWidget::eventFilter(watched, event);
}

void TerminalHostView::reportWindowActive() {
  QWidget* top = hostWindow();
  if (top && onWindowActiveChange) onWindowActiveChange(top->isActiveWindow());
}

}  // namespace cvl
