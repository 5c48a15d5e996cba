#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLUIModel/Commands/KeyShortcut.h"
#include "CVLUIModel/Commands/PlatformKeys.h"

class QMenu;
class QMenuBar;

namespace cvl {

class AppModel;
class AppLocking;

// One entry of the workspace menu as built now.
struct WorkspaceCommandItem {
  enum class Kind { action, separator, submenu };

  Kind kind = Kind::action;
  std::string title;
  // In the stored form; platformKeys() gives the keys it means here.
  std::optional<KeyShortcut> shortcut;
  bool enabled = false;
  std::function<void()> action;
  // The submenu's entries; a template entry carries its template's id.
  std::vector<WorkspaceCommandItem> items;
  std::optional<UUID> id;
};

// The "Workspace" menu: splitting, closing and moving between panes, focus mode, broadcast
// input and templates. Holds no state: every build reads the model, its workspaces, its
// templates and the lock (none counts as unlocked, unless the model says it is locked).
class WorkspaceCommands {
 public:
  explicit WorkspaceCommands(AppModel& model, const AppLocking* lock = nullptr)
      : model_(model), lock_(lock) {}

  static std::string title();
  // The keys of the items that have them, by the item's English title ("Focus Mode" and
  // "Broadcast Input" also for their other titles).
  static const std::vector<std::pair<std::string, KeyShortcut>>& shortcuts();
  std::vector<WorkspaceCommandItem> items() const;
  // The enabled item bound to these keys, run; false when none is.
  bool runItemFor(const PlatformKeys& keys) const;

 private:
  AppModel& model_;
  const AppLocking* lock_;
};

// The menu in the menu bar, filled from WorkspaceCommands each time it opens; the keys beside
// the titles are matched by the application's key filter.
class WorkspaceMenuBarMenu : public QObject {
  Q_OBJECT

 public:
  // Placed after the menu `after` (at the end without one).
  WorkspaceMenuBarMenu(QMenuBar& bar, AppModel& model, QMenu* after = nullptr);

  QMenu* menu() const { return menu_; }
  void rebuild();

 private:
  AppModel& model_;
  QMenu* menu_;
};

}  // namespace cvl
