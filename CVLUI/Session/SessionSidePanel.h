#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Records/Snippet.h"
#include "CVLUIModel/Session/TunnelManager.h"

class QVBoxLayout;

namespace cvl {

class AppModel;
class TerminalSession;

// The inspector beside the sessions column: the selected session, its negotiated algorithms,
// its host's tunnels and the snippets to run in it. Read-only but for its two actions.
class SessionSidePanel : public QWidget {
  Q_OBJECT

 public:
  explicit SessionSidePanel(AppModel& model, QWidget* parent = nullptr);

  // The window's "Save as Host…" for a quick-connect session; without it the button is absent.
  std::function<void()> saveSessionAsHost;
  // Runs a snippet in the session; without it the snippets are listed but cannot be run.
  std::function<void(const Snippet&, const std::shared_ptr<TerminalSession>&)> runSnippet;

  static std::optional<std::string> addressText(const AppModel& model, const TerminalSession& session);
  static std::string tunnelStatusText(const TunnelManager::Status& status);
  static std::vector<Snippet> suggestedSnippets(const AppModel& model, const TerminalSession& session);

  // The texts shown, section by section, for tests and screenshots.
  QStringList texts() const;
  void refresh();

 private:
  // Whether the tunnels' statuses differ from those the panel shows.
  bool tunnelsChanged() const;

  AppModel& model_;
  QVBoxLayout* body_;
  // The session whose tunnels are shown, and each rule's status as shown.
  std::optional<UUID> tunnelsShownFor_;
  std::vector<std::pair<UUID, TunnelManager::Status>> tunnelsShown_;
};

}  // namespace cvl
