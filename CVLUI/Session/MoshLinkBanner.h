#pragma once

#include <memory>

#include "CVLUI/Session/SessionCard.h"

class QLabel;

namespace cvl {

class TerminalSession;

// Over the top of a Mosh session's terminal while its link is interrupted: how long ago the
// server was last heard. Hidden otherwise, and for every other kind of session.
class MoshLinkBanner : public SessionCard {
  Q_OBJECT

 public:
  explicit MoshLinkBanner(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  QString message() const;

 private:
  void refresh();

  std::shared_ptr<TerminalSession> session_;
  QLabel* message_;
};

}  // namespace cvl
