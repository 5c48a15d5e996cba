#pragma once

#include <QComboBox>
#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

class AppModel;

// Only an SSH host can carry a route to another host; a Mosh, Telnet or serial host cannot.
inline bool canBeJumpHost(const SSHHost& host) { return host.kind() == HostConnectionKind::ssh; }

// A group, or none, from the groups shown as an indented tree.
class GroupPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit GroupPicker(QWidget* parent = nullptr);

  void setGroups(const std::vector<HostGroup>& groups);
  void setSelection(const std::optional<UUID>& id);
  const std::optional<UUID>& selection() const { return selection_; }

 signals:
  void selectionEdited(const std::optional<UUID>& id);

 private:
  void showSelection();

  std::optional<UUID> selection_;
  bool updating_ = false;
};

// A theme reference, or none to inherit; a reference no theme carries stays as "Missing theme".
class ThemePicker : public QComboBox {
  Q_OBJECT

 public:
  explicit ThemePicker(AppModel& model, QWidget* parent = nullptr);

  void setSelection(const std::optional<std::string>& reference);
  void setInheritedName(const std::optional<std::string>& reference);
  const std::optional<std::string>& selection() const { return selection_; }
  // The name of the theme that applies when nothing is chosen.
  QString inheritedThemeName() const;

 signals:
  void selectionEdited(const std::optional<std::string>& reference);

 private:
  void render();

  AppModel& model_;
  std::optional<std::string> selection_;
  std::optional<std::string> inherited_;
  bool updating_ = false;
};

}  // namespace cvl
