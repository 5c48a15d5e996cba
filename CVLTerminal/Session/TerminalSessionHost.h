#pragma once

#include <memory>

class QWidget;

namespace cvl {

class TerminalHostView;
class TerminalSession;

// Puts one session's terminal wherever a terminal shows: makes, refreshes and gives up the
// host view that holds it.
struct TerminalSessionHost {
  std::shared_ptr<TerminalSession> session;
  bool focusOnAppear = true;
  bool managesWindow = true;

  // A new host view configured for the session.
  TerminalHostView* makeView(QWidget* parent = nullptr) const;
  // Configures the view again with the current values.
  void updateView(TerminalHostView& view) const;
  static void dismantleView(TerminalHostView& view);
};

}  // namespace cvl
