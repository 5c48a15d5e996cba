#pragma once

class QAction;
class QMenu;

namespace cvl {

class SoftwareUpdateChecking;

// The "Check for Updates…" command: enabled only while the updater is configured and may check.
class UpdateCommands {
 public:
  static QAction* install(QMenu& menu, SoftwareUpdateChecking& updater);
  static bool isEnabled(const SoftwareUpdateChecking& updater);
};

}  // namespace cvl
