#pragma once

#include <Qt>
#include <QKeyCombination>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"

namespace cvl {

class AppModel;
class AppLocking;

// One entry of the workspace menu as built now.
struct WorkspaceCommandItem {
  enum class Kind { action, separator, submenu };

  Kind kind = Kind::action;
  std::string title;
  // Command is Control here, Option is Alt.
  std::optional<QKeyCombination> shortcut;
  bool enabled = false;
  std::function<void()> action;
  // The submenu's entries; a template entry carries its template's id.
  std::vector<WorkspaceCommandItem> items;
  std::optional<UUID> id;
};

// The "Workspace" menu: splitting, closing and moving between panes, focus mode, broadcast
// input and templates. Holds no state: every build reads the model, its workspaces, its
// templates and the lock (none counts as unlocked).
class WorkspaceCommands {
 public:
  explicit WorkspaceCommands(AppModel& model, const AppLocking* lock = nullptr) : model_(model), lock_(lock) {}

  static std::string title();
  std::vector<WorkspaceCommandItem> items() const;

 private:
  AppModel& model_;
  const AppLocking* lock_;
};

}  // namespace cvl
