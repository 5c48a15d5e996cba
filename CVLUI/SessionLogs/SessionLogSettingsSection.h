/*
 * Declares the two widgets that edit session-log preferences: a group box for the global defaults
 * and limits, and a small form for one host. Both hold the controller by reference and go through
 * it to the preferences, which remain the only store; the widgets keep no setting of their own to
 * save later. The controller must therefore outlive them.
 */
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLUIModel/SessionLogs/SessionLogPreferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace cvl {

class SessionLogController;

// The settings window's "Session Logs" section. Every change goes straight into the
// preferences; a change of either limit starts a retention pass.
class SessionLogSettingsSection : public QGroupBox {
  Q_OBJECT

 public:
  // An empty optional in either list means that the limit is off.
  static const std::vector<std::optional<std::int64_t>>& retentionChoices();
  static const std::vector<std::optional<std::int64_t>>& sizeChoices();
  static std::string retentionText(std::optional<std::int64_t> days);
  static std::string sizeText(std::optional<std::int64_t> megabytes);

  explicit SessionLogSettingsSection(SessionLogController& controller, QWidget* parent = nullptr);

  QCheckBox* recordByDefault() const { return recordByDefault_; }
  QCheckBox* timestamps() const { return timestamps_; }
  QCheckBox* includeRaw() const { return includeRaw_; }
  QComboBox* keepLogs() const { return keepLogs_; }
  QComboBox* maximumSize() const { return maximumSize_; }
  QPushButton* browse() const { return browse_; }

 private:
  void render();
  void retentionMayHaveChanged();

  SessionLogController& controller_;
  // The limits last seen, against which `retentionMayHaveChanged()` decides whether a pass is due.
  SessionLogRetention shownRetention_;
  QCheckBox* recordByDefault_;
  QCheckBox* timestamps_;
  QCheckBox* includeRaw_;
  QComboBox* keepLogs_;
  QComboBox* maximumSize_;
  QPushButton* browse_;
};

// The host editor's recording choice for one saved host.
class HostSessionLogSection : public QWidget {
  Q_OBJECT

 public:
  HostSessionLogSection(SessionLogController& controller, UUID hostID, QWidget* parent = nullptr);
  QComboBox* choice() const { return choice_; }

 private:
  // Rebuilds the rows each time, because the text of the first one depends on the global default.
  void render();

  SessionLogController& controller_;
  UUID hostID_;
  QComboBox* choice_;
};

}  // namespace cvl
