#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/Vault/VaultBackup.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace cvl {

class AppModel;
class ProgressRow;
class StatusLabel;

// The "Export Backup" sheet: a backup password typed twice, the this-device-only choice, and
// the export, which runs off the main thread and ends in the save panel.
class VaultExportView : public QDialog {
  Q_OBJECT

 public:
  explicit VaultExportView(AppModel& model, QWidget* parent = nullptr);

  // The save panel; returns the chosen file, none when cancelled. Tests replace it.
  std::function<std::optional<QString>(const QString& defaultName)> chooseFile;

  // The policy or mismatch sentence, once the password is long enough or the repeat is typed.
  std::optional<QString> passwordWarning() const;
  bool canExport() const;
  bool working() const { return working_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<VaultExportReport>& report() const { return report_; }
  // "Backup ready: " with the counts of records and secrets, each in the singular for one.
  static QString reportText(const VaultExportReport& report);

  // Asks the device owner, then exports; the result comes back on the main thread.
  void exportBackup();

  QLineEdit* passwordField() const { return password_; }
  QLineEdit* confirmationField() const { return confirmation_; }
  QCheckBox* includeThisDeviceOnlyToggle() const { return includeThisDeviceOnly_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* closeButton() const { return close_; }

 signals:
  // Every change of working, problem, report or the document.
  void stateChanged();

 private:
  void start();
  void finish(TaskResult<VaultExport> result);
  void saveDocument();
  void update();

  AppModel& model_;
  bool working_ = false;
  std::optional<std::string> problem_;
  std::optional<CorvelDocument> document_;
  std::optional<VaultExportReport> report_;

  QLineEdit* password_;
  QLineEdit* confirmation_;
  QCheckBox* includeThisDeviceOnly_;
  StatusLabel* warning_;
  StatusLabel* problemLabel_;
  StatusLabel* reportLabel_;
  QPushButton* close_;
  QPushButton* export_;
  ProgressRow* progress_;
};

}  // namespace cvl
