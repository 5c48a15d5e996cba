/*
 * Fills a widget with one session's host view and closes the session when the widget is hidden or
 * destroyed after being shown. A flag set on showing and cleared on closing ties both paths
 * together.
 */
#include "CVLTerminal/View/TerminalSessionView.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionHost.h"
#include "CVLTerminal/View/TerminalHostView.h"

namespace cvl {

TerminalSessionView::TerminalSessionView(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  hostView_ = TerminalSessionHost{session_, true, true}.makeView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(hostView_);
}

TerminalSessionView::~TerminalSessionView() {
  // The host is dismantled here, before the base destructor deletes the child widgets.
  disappeared();
  TerminalSessionHost::dismantleView(*hostView_);
}

void TerminalSessionView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  appeared_ = true;
}

// A minimised window hides its widgets spontaneously; that is not the view leaving the screen.
void TerminalSessionView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) disappeared();
}

void TerminalSessionView::disappeared() {
  // Hiding and then destroying the view closes the session once, and a view that was never shown
  // doesn't close it.
  if (!appeared_) return;
  appeared_ = false;
  session_->close();
}

}  // namespace cvl
