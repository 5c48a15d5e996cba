#pragma once

#include <QWidget>
#include <memory>

namespace cvl {

class TerminalHostView;
class TerminalSession;

// One session's terminal with focus and window management on; the session is closed when
// the view disappears.
class TerminalSessionView : public QWidget {
  Q_OBJECT

 public:
  explicit TerminalSessionView(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);
  ~TerminalSessionView() override;

  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  TerminalHostView* hostView() const { return hostView_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void disappeared();

  std::shared_ptr<TerminalSession> session_;
  TerminalHostView* hostView_;
  bool appeared_ = false;
};

}  // namespace cvl
