#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLUI/Widgets/BusyCursor.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUIModel/Sync/RecoveryCodeExport.h"
#include "CVLUIModel/Sync/SyncScreens.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTimer;

namespace cvl {

class DevicesView;
class ProgressRow;
class StatusLabel;
class SyncController;

// "just now" under a minute after the sync (or before it), else the relative phrase.
QString lastSyncedText(Date syncedAt, Date now);

// Shows a new recovery code once, with ways to keep it. It cannot be dismissed: only "Done",
// which needs the saved tick, runs the presenter's action; the presenter closes the sheet.
class RecoveryCodeSheet : public QDialog {
  Q_OBJECT

 public:
  RecoveryCodeSheet(SyncScreens app, std::string code, std::function<void()> onDone,
                    QWidget* parent = nullptr);
  ~RecoveryCodeSheet() override;

  // The save dialog: the path picked for the suggested name, none when cancelled. Tests replace it.
  std::function<std::optional<QString>(const QString& suggestedName, const QString& filter)> chooseSavePath;
  // The print dialog over the printer: true when the user chose to print. Tests replace it.
  std::function<bool(QPrinter& printer)> choosePrinter;
  // The time written into each export.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  const std::string& code() const { return code_; }
  bool saved() const;
  bool copied() const { return copied_; }

  void copy();
  // "Save as PDF…": the PDF alone, under the fixed name.
  void saveAsPDF();
  // One representation of a fresh export, written to a picked path readable by its owner only.
  void saveRepresentation(std::size_t index);
  // "Print…": the page of a fresh export on the chosen printer; false when cancelled or when
  // nothing could be printed.
  bool print();
  RecoveryCodeExport exportRecord() const { return RecoveryCodeExport(code_, now()); }
  // True while a saved file is being written.
  bool isSaving() const { return saving_.isBusy(); }

  std::vector<QLabel*> codeLabels() const { return codeLabels_; }
  QPushButton* copyButton() const { return copy_; }
  QLabel* copiedNote() const { return copiedNote_; }
  QPushButton* shareButton() const { return share_; }
  QPushButton* savePDFButton() const { return savePDF_; }
  QPushButton* printButton() const { return print_; }
  QCheckBox* savedToggle() const { return saved_; }
  QPushButton* doneButton() const { return done_; }

 public slots:
  // Escape and the window's close do nothing.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Writes the file off the main thread; a failure is reported once the write has ended.
  void saveFile(const QString& path, Bytes bytes);

  SyncScreens app_;
  std::string code_;
  std::function<void()> onDone_;
  bool copied_ = false;
  std::vector<QLabel*> codeLabels_;
  QPushButton* copy_;
  QLabel* copiedNote_;
  QPushButton* share_;
  QPushButton* savePDF_;
  QPushButton* print_;
  // Kept between prints, so the printer and its settings chosen last are offered again.
  std::unique_ptr<QPrinter> printer_;
  QCheckBox* saved_;
  QPushButton* done_;
  BusyCursor saving_{*this};
};

// The "Sync" section of the settings: the provider, the controller's phase with its actions,
// the last sync or error. It holds no sync logic: every action is one controller operation.
class SyncSettingsSection : public SettingsGroup {
  Q_OBJECT

 public:
  explicit SyncSettingsSection(SyncScreens app, QWidget* parent = nullptr);

  // Opens the devices screen; by default on the enclosing settings window's page stack.
  std::function<void(DevicesView*)> openDevices;
  // The folder dialog, starting at the current folder: the chosen folder, none when cancelled.
  // Tests replace it.
  std::function<std::optional<QString>(const QString& current)> chooseFolder;

  // Picking the sync folder without a folder asks for one first; cancelling changes nothing.
  void pickProvider(int row);
  // "Change…": another sync folder.
  void changeFolder();
  void submitRecoveryCode();
  void recoveryCodeDone();
  void showDevices();
  // The shown texts follow the controller.
  void render();

  const QString& recoveryError() const { return recoveryError_; }
  RecoveryCodeSheet* sheet() const { return sheet_; }

  QComboBox* picker() const { return picker_; }
  QWidget* folderRow() const { return folderRow_; }
  QLabel* folderLabel() const { return folderLabel_; }
  QPushButton* changeFolderButton() const { return changeFolder_; }
  ProgressRow* signingInRow() const { return signingIn_; }
  QPushButton* cancelSignInButton() const { return cancelSignIn_; }
  QPushButton* tryAgainButton() const { return tryAgain_; }
  QPushButton* signInAgainButton() const { return signInAgain_; }
  QLabel* checkingLabel() const { return checkingText_; }
  QWidget* checkingRow() const { return checking_; }
  QWidget* recoveryBlock() const { return recoveryBlock_; }
  QPlainTextEdit* recoveryField() const { return recoveryField_; }
  QLabel* recoveryErrorLabel() const { return recoveryErrorLabel_; }
  QPushButton* useCodeButton() const { return useCode_; }
  ProgressRow* recoveringRow() const { return recovering_; }
  QPushButton* syncNowButton() const { return syncNow_; }
  QPushButton* devicesLink() const { return devicesLink_; }
  QLabel* revokedText() const { return revokedText_; }
  QPushButton* turnOffButton() const { return turnOff_; }
  QPushButton* syncedDataLink() const { return syncedDataLink_; }
  ProgressRow* syncingRow() const { return syncing_; }
  StatusLabel* errorLabel() const { return error_; }
  StatusLabel* lastSyncedLabel() const { return lastSynced_; }
  StatusLabel* mergedCopiesLabel() const { return mergedCopies_; }
  StatusLabel* damagedLabel() const { return damaged_; }
  StatusLabel* skippedLabel() const { return skipped_; }
  QLabel* googleFooter() const { return googleFooter_; }

 private:
  SyncController& sync() const;
  void renderLastSynced();
  void renderNotes();
  void hideEvent(QHideEvent* event) override;
  void presentSheet();

  SyncScreens app_;
  QString recoveryError_;
  QPointer<RecoveryCodeSheet> sheet_;
  QComboBox* picker_;
  QWidget* folderRow_;
  QLabel* folderLabel_;
  QPushButton* changeFolder_;
  ProgressRow* signingIn_;
  QPushButton* cancelSignIn_;
  QPushButton* tryAgain_;
  QPushButton* signInAgain_;
  QWidget* checking_;
  QLabel* checkingText_;
  QWidget* recoveryBlock_;
  QPlainTextEdit* recoveryField_;
  QLabel* recoveryErrorLabel_;
  QPushButton* useCode_;
  ProgressRow* recovering_;
  QPushButton* syncNow_;
  QPushButton* devicesLink_;
  QLabel* revokedText_;
  QPushButton* turnOff_;
  QPushButton* syncedDataLink_;
  ProgressRow* syncing_;
  StatusLabel* error_;
  StatusLabel* lastSynced_;
  StatusLabel* mergedCopies_;
  StatusLabel* damaged_;
  StatusLabel* skipped_;
  QTimer* lastSyncedTimer_;
  QLabel* googleFooter_;
};

}  // namespace cvl
