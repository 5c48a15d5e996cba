#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLSync/Vault/VaultLayout.h"
#include "CVLUIModel/Sync/SyncScreens.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class ProgressRow;
class SettingsGroup;
class StatusLabel;
class SyncController;

// The devices of the synced vault: revoke another device, rotate the vault key, delete all
// synced data. It keeps only its confirmations; every action is one controller operation and
// its outcome comes back through the controller.
class DevicesView : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesView(SyncScreens app, QWidget* parent = nullptr);

  // The time the rows' last-seen texts are measured from.
  std::function<Date()> now = [] { return Date::clock::now(); };

  // "Devices" while sync is on, otherwise "Synced Data".
  QString title() const;
  static std::string_view platformSymbol(const std::string& platform);
  static QString detailText(const SyncDevice& device, Date now);
  static QString revokeTitle(const std::optional<SyncDevice>& device);

  // The confirmations; each answers its open dialog.
  QMessageBox* confirmRevoke(const SyncDevice& device);
  QMessageBox* confirmDelete();
  QMessageBox* confirmRotate();
  void refresh();
  void render();

  const std::optional<SyncDevice>& revoking() const { return revoking_; }
  bool confirmingDelete() const { return confirmingDelete_; }
  bool confirmingRotate() const { return confirmingRotate_; }

  QLabel* heading() const { return heading_; }
  SettingsGroup* devicesSection() const { return devicesSection_; }
  QLabel* loadingLabel() const { return loading_; }
  // One row per listed device, in the controller's order.
  const std::vector<QWidget*>& rows() const { return rows_; }
  QPushButton* deleteButton() const { return delete_; }
  SettingsGroup* advancedSection() const { return advanced_; }
  QPushButton* rotateButton() const { return rotate_; }
  ProgressRow* workingRow() const { return working_; }
  StatusLabel* errorLabel() const { return error_; }

 signals:
  void titleChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  SyncController& sync() const;
  QWidget* makeRow(const SyncDevice& device);
  QMessageBox* confirmation(const QString& title, const QString& message, const QString& action,
                            bool destructive, std::function<void(bool confirmed)> closed);

  SyncScreens app_;
  std::optional<SyncDevice> revoking_;
  bool confirmingDelete_ = false;
  bool confirmingRotate_ = false;
  QString shownTitle_;
  QLabel* heading_;
  SettingsGroup* devicesSection_;
  QVBoxLayout* deviceRows_;
  QLabel* loading_;
  std::vector<QWidget*> rows_;
  QPushButton* delete_;
  SettingsGroup* advanced_;
  QPushButton* rotate_;
  ProgressRow* working_;
  StatusLabel* error_;
};

}  // namespace cvl
