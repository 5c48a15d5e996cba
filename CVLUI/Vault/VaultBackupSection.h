#pragma once

#include <QGroupBox>
#include <QPointer>
#include <functional>
#include <optional>

#include "CVLUI/Vault/VaultExportView.h"
#include "CVLUI/Vault/VaultRestoreView.h"
#include "CVLUIModel/Vault/VaultBackup.h"

class QPushButton;

namespace cvl {

class AppModel;

// The "Backup" section of the settings: export the vault into a password-protected file, or
// restore one. The settings window hosts it.
class VaultBackupSection : public QGroupBox {
  Q_OBJECT

 public:
  explicit VaultBackupSection(AppModel& model, QWidget* parent = nullptr);

  // The open panel; returns the picked file, none when cancelled. Tests replace it.
  std::function<std::optional<QString>()> chooseFile;

  void showExport();
  void showImporter();
  // Reads the picked file off the main thread, then presents its restore sheet. A file that
  // cannot be read, is not a regular file or is too large presents nothing.
  void importBackupFile(const QString& path);

  VaultExportView* exportSheet() const { return exportSheet_; }
  VaultRestoreView* restoreSheet() const { return restoreSheet_; }
  const std::optional<VaultBackupFile>& importFile() const { return importFile_; }

  QPushButton* exportButton() const { return export_; }
  QPushButton* restoreButton() const { return restore_; }

 signals:
  void importFileChanged();

 private:
  void setImportFile(VaultBackupFile file);

  AppModel& model_;
  std::optional<VaultBackupFile> importFile_;
  QPointer<VaultExportView> exportSheet_;
  QPointer<VaultRestoreView> restoreSheet_;
  QPushButton* export_;
  QPushButton* restore_;
};

}  // namespace cvl
