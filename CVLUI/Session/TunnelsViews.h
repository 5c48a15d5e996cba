#pragma once

#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "CVLCore/Records/PortForwardRule.h"
#include "CVLSSH/Transport/SSHForward.h"

class QCheckBox;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace cvl {

class AppModel;
class SessionPopover;
class TerminalSession;

// The live rules of the session's saved host, in library order; none without a saved host.
std::vector<PortForwardRule> sessionForwardRules(const AppModel& model, const TerminalSession& session);

// One rule of one session: an on/off switch, its status and live counters.
class TunnelRow : public QWidget {
  Q_OBJECT

 public:
  TunnelRow(AppModel& model, PortForwardRule rule, UUID sessionID, QWidget* parent = nullptr);

  // "Listening on …" or "Listening on the server at …" with the bound port.
  static std::string listeningText(const PortForwardRule& rule, std::int64_t port);
  static std::string countersText(const SSHForwardStats& stats);
  static bool isKnownKind(const PortForwardRule& rule);

  QCheckBox* toggle() const { return toggle_; }
  QString title() const;
  QString subtitle() const;
  QString statusText() const;
  void refresh();

 private:
  AppModel& model_;
  PortForwardRule rule_;
  UUID sessionID_;
  QCheckBox* toggle_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* status_;
  QLabel* counters_;
};

// The rules of a session's host with their rows; counters redraw once a second.
class TunnelsPanel : public QWidget {
  Q_OBJECT

 public:
  TunnelsPanel(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  std::vector<TunnelRow*> rows() const;
  QString emptyText() const;

 private:
  void rebuild();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  QVBoxLayout* list_;
  QLabel* empty_;
  QTimer* timeline_;
  std::vector<PortForwardRule> shown_;
};

// The toolbar button of a connected SSH session: the count of rules that are on, and the panel.
class TunnelsButton : public QToolButton {
  Q_OBJECT

 public:
  TunnelsButton(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  bool showing() const { return popover_ != nullptr; }
  void setShowing(bool showing);
  TunnelsPanel* panel() const;

 private:
  void refresh();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  SessionPopover* popover_ = nullptr;
};

}  // namespace cvl
