#include "CVLTerminal/Session/TerminalSessionHost.h"

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalHostView.h"

namespace cvl {

TerminalHostView* TerminalSessionHost::makeView(QWidget* parent) const {
  auto* view = new TerminalHostView(parent);
  updateView(*view);
  return view;
}

void TerminalSessionHost::updateView(TerminalHostView& view) const {
  view.configure(*session, focusOnAppear, managesWindow);
}

void TerminalSessionHost::dismantleView(TerminalHostView& view) { view.detach(); }

}  // namespace cvl
