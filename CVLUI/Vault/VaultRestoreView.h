#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/Vault/VaultBackup.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace cvl {

class AppModel;
class ProgressRow;
class StatusLabel;

// The "Restore Backup" sheet of one picked file: its password and the way of restoring; the
// restore runs off the main thread and the sheet restores at most once.
class VaultRestoreView : public QDialog {
  Q_OBJECT

 public:
  VaultRestoreView(AppModel& model, VaultBackupFile file, QWidget* parent = nullptr);

  const VaultBackupFile& file() const { return file_; }
  bool merge() const;
  void setMerge(bool merge);
  bool working() const { return working_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<VaultImportReport>& report() const { return report_; }

  void restore();

  QLineEdit* passwordField() const { return password_; }
  QComboBox* modePicker() const { return mode_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  void stateChanged();

 private:
  void finish(TaskResult<VaultImportReport> result);
  void update();

  AppModel& model_;
  VaultBackupFile file_;
  bool working_ = false;
  std::optional<std::string> problem_;
  std::optional<VaultImportReport> report_;

  QLineEdit* password_;
  QComboBox* mode_;
  StatusLabel* problemLabel_;
  StatusLabel* reportLabel_;
  QPushButton* cancel_;
  QPushButton* restore_;
  ProgressRow* progress_;
};

}  // namespace cvl
