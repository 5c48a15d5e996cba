/*
 * Shows the two backup buttons and opens the sheets behind them. Restoring runs from the file
 * picker through a background read to setImportFile, which replaces a restore sheet that is still
 * open. importFile_ is kept while its sheet is the current one, and importFileChanged follows each
 * time it is set or cleared. Sheets delete themselves on close, and the QPointer members turn null
 * with them.
 */
#include "CVLUI/Vault/VaultBackupSection.h"

#include <QFileDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/Vault/VaultExportView.h"
#include "CVLUI/Vault/VaultRestoreView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

VaultBackupSection::VaultBackupSection(AppModel& model, QWidget* parent)
    : QGroupBox(uiQText("Backup"), parent),
      model_(model),
      export_(new QPushButton(SymbolIcon::icon("square.and.arrow.up"), uiQText("Export Backup…"))),
      restore_(new QPushButton(SymbolIcon::icon("square.and.arrow.down"), uiQText("Restore Backup…"))) {
  chooseFile = [this]() -> std::optional<QString> {
    const QString filter =
        uiQText("CorvelSSH backups (*.%1)", {std::string(VaultExporter::fileExtension)}) + ";;" + uiQText("All files (*)");
    const QString path = QFileDialog::getOpenFileName(window(), uiQText("Restore Backup"), {}, filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  auto* layout = new QVBoxLayout(this);
  export_->setObjectName("exportBackup");
  restore_->setObjectName("restoreBackup");
  for (auto* button : {export_, restore_}) {
    button->setFlat(true);
    button->setStyleSheet("text-align: left;");
    layout->addWidget(button);
  }
  layout->addWidget(makeFootnote(
      uiQText("A .corvel backup holds the whole vault: hosts, keys with their private keys, passwords, snippets and "
              "settings, encrypted with a password you choose. Keep the password: without it the backup cannot be "
              "opened.")));
  connect(export_, &QPushButton::clicked, this, &VaultBackupSection::showExport);
  connect(restore_, &QPushButton::clicked, this, &VaultBackupSection::showImporter);
}

void VaultBackupSection::showExport() {
  // A click while the sheet still exists does nothing. Its deletion on close nulls exportSheet_,
  // and the next click builds a new sheet with empty fields.
  if (exportSheet_) return;
  exportSheet_ = new VaultExportView(model_, window());
  exportSheet_->setAttribute(Qt::WA_DeleteOnClose);
  exportSheet_->open();
}

void VaultBackupSection::showImporter() {
  if (const auto path = chooseFile()) importBackupFile(*path);
}

void VaultBackupSection::importBackupFile(const QString& path) {
  Task::run([file = path.toStdString()] { return VaultBackup::readBackupFile(file); },
            [self = QPointer<VaultBackupSection>(this)](TaskResult<VaultBackupFile> result) {
              // The section may have been destroyed during the read, hence the guarded pointer. A
              // read that threw has no value and ends here without a sheet.
              if (self && result.hasValue()) self->setImportFile(std::move(result.value()));
            });
}

void VaultBackupSection::setImportFile(VaultBackupFile file) {
  if (auto* old = restoreSheet_.data()) {
    // Cleared before close(), because closing emits finished, whose handler would otherwise take
    // the old sheet for the current one and emit an extra importFileChanged.
    restoreSheet_ = nullptr;
    old->close();
  }
  importFile_ = std::move(file);
  emit importFileChanged();
  auto* sheet = new VaultRestoreView(model_, *importFile_, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  restoreSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Only the current sheet may clear the file. One that is being replaced finds restoreSheet_
    // null here and leaves the state to its successor.
    if (restoreSheet_ != sheet) return;
    restoreSheet_ = nullptr;
    importFile_.reset();
    emit importFileChanged();
  });
  sheet->open();
}

}  // namespace cvl
