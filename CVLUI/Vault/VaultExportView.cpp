/*
 * Takes a vault export from the typed password to a written file. exportBackup checks the fields
 * and asks for presence, start runs the export in a Task, finish keeps the encrypted document, and
 * saveDocument asks for a path and writes in a second Task. working_ is true during the presence
 * question and both tasks, which blocks another export. The callbacks hold a QPointer because the
 * sheet can be closed and deleted before they arrive.
 */
#include "CVLUI/Vault/VaultExportView.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

VaultExportView::VaultExportView(AppModel& model, QWidget* parent)
    : QDialog(parent),
      model_(model),
      password_(new QLineEdit),
      confirmation_(new QLineEdit),
      includeThisDeviceOnly_(new QCheckBox(uiQText("Include secrets marked “this device only”"))),
      warning_(new StatusLabel("exclamationmark.triangle", StatusLabel::orange())),
      problemLabel_(new StatusLabel("xmark.octagon.fill", StatusLabel::red())),
      reportLabel_(new StatusLabel("checkmark.circle.fill", StatusLabel::green())),
      close_(new QPushButton(uiQText("Close"))),
      export_(new QPushButton(uiQText("Export"))),
      progress_(new ProgressRow) {
  setWindowTitle(uiQText("Export Backup"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(460, 360);
  chooseFile = [this](const QString& defaultName) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(this, uiQText("Export Backup"), defaultName);
    if (path.isEmpty()) return std::nullopt;
    return path;
  };

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeSheetHeading(uiQText("Export Backup")));
  auto* passwords = new QFormLayout;
  password_->setObjectName("backupPassword");
  password_->setEchoMode(QLineEdit::Password);
  confirmation_->setObjectName("repeatPassword");
  confirmation_->setEchoMode(QLineEdit::Password);
  passwords->addRow(uiQText("Backup password"), password_);
  passwords->addRow(uiQText("Repeat the password"), confirmation_);
  layout->addLayout(passwords);
  warning_->setObjectName("passwordWarning");
  layout->addWidget(warning_);
  layout->addWidget(makeFootnote(uiQText("At least 12 characters. The password is not stored anywhere.")));
  layout->addSpacing(12);
  layout->addWidget(includeThisDeviceOnly_);
  layout->addWidget(makeFootnote(uiQText("TPM keys never leave this computer's TPM and are not in any backup.")));
  layout->addSpacing(12);
  problemLabel_->setObjectName("exportProblem");
  layout->addWidget(problemLabel_);
  reportLabel_->setObjectName("exportReport");
  layout->addWidget(reportLabel_);
  layout->addStretch();

  layout->addLayout(makeSheetButtons(close_, progress_, export_));

  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(export_, &QPushButton::clicked, this, &VaultExportView::exportBackup);
  connect(password_, &QLineEdit::textChanged, this, &VaultExportView::update);
  connect(confirmation_, &QLineEdit::textChanged, this, &VaultExportView::update);
  // Sets the starting state: the labels and progress row are hidden, and Export is disabled
  // because the password is empty.
  update();
  resize(480, 400);
}

std::optional<QString> VaultExportView::passwordWarning() const {
  const SecretBytes password = VaultBackup::secretText(password_->text());
  const auto problem = VaultBackup::passwordProblem(password.text(), VaultBackup::secretText(confirmation_->text()).text());
  if (!problem) return std::nullopt;
  // Holds back the complaint while the first field is still being typed. With the minimum of 12
  // that the footnote gives, 8 characters and an empty repeat show nothing; 8 characters and a
  // started repeat show the problem, as do 12 characters with an empty repeat, which already
  // differ.
  if (confirmation_->text().isEmpty() && Text::characterCount(password.text()) < PasswordPolicy::minimumLength)
    return std::nullopt;
  return QString::fromStdString(*problem);
}

bool VaultExportView::canExport() const {
  // passwordProblem lets an empty password pass, so it is refused here. This test is stricter than
  // passwordWarning: Export can be disabled with no warning shown.
  if (password_->text().isEmpty() || working_) return false;
  return !VaultBackup::passwordProblem(VaultBackup::secretText(password_->text()).text(),
                                       VaultBackup::secretText(confirmation_->text()).text());
}

void VaultExportView::exportBackup() {
  // The method is public and can be called without the button, so the button's enabled state is
  // not enough.
  if (!canExport()) return;
  // The whole vault leaves the device: its owner says so first.
  working_ = true;
  update();
  // On yes, working_ stays true without a break until finish resets it. On no, it is reset here
  // and the typed passwords remain for another try.
  model_.confirmPresence(uiText("Export a backup of the vault"), [self = QPointer<VaultExportView>(this)](bool yes) {
    if (!self) return;
    if (yes) {
      self->start();
      return;
    }
    self->working_ = false;
    self->update();
  });
}

void VaultExportView::start() {
  problem_.reset();
  update();
  // The widgets and the model are read here, before the task starts, so the worker closure uses
  // only its own values and touches no widget.
  SecretBytes password = VaultBackup::secretText(password_->text());
  const bool include = includeThisDeviceOnly_->isChecked();
  Task::run(
      [database = model_.database(), secrets = model_.secrets().workerStore(), password = std::move(password),
       include] { return VaultBackup::exportVault(database, *secrets, password, include); },
      [self = QPointer<VaultExportView>(this)](TaskResult<VaultExport> result) {
        if (self) self->finish(std::move(result));
      });
}

void VaultExportView::finish(TaskResult<VaultExport> result) {
  if (result.hasValue()) {
    VaultExport& done = result.value();
    report_ = done.report;
    // Held only until saveDocument moves it into the write task or the save panel is cancelled.
    document_ = CorvelDocument{std::move(done.data)};
    // Each clear fires textChanged and so runs update. With the password gone, canExport stays
    // false after working_ is reset, so a new export needs the password typed again.
    password_->clear();
    confirmation_->clear();
    // The save panel opens after this delivery has returned.
    QTimer::singleShot(0, this, &VaultExportView::saveDocument);
  } else {
    // The password fields are left filled after a failure, so the export can be retried at once.
    problem_ = ErrorText::message(result.error());
  }
  working_ = false;
  update();
}

void VaultExportView::saveDocument() {
  if (!document_) return;
  const auto path = chooseFile(QString::fromStdString(VaultBackup::defaultFileName(std::chrono::system_clock::now())));
  if (!path) {
    // Cancelling the panel drops the encrypted bytes, so getting a file afterwards takes a whole
    // new export.
    document_.reset();
    update();
    return;
  }
  // Writing syncs the file and its folder, which can take seconds on a busy disk.
  working_ = true;
  update();
  const std::filesystem::path target = path->toStdString();
  Task::run([document = std::move(*document_), target] { return document.write(target); },
            [self = QPointer<VaultExportView>(this), target](TaskResult<bool> written) {
              if (!self) return;
              // Writing can fail in two ways, an exception that leaves no value or a false from
              // write, and both give the same message.
              if (!written.hasValue() || !written.value())
                self->problem_ = uiText("The backup could not be written to “%1”.", {target.string()});
              self->working_ = false;
              self->update();
            });
  // Moving out of an optional leaves it engaged with a moved-from document. The reset makes
  // document_ empty, so another saveDocument call would return at its first test.
  document_.reset();
}

// A recordCount of 1 and a secretCount of 3 give "Backup ready: 1 item, 3 secrets."; zero takes
// the plural form.
QString VaultExportView::reportText(const VaultExportReport& report) {
  const std::string items = report.recordCount == 1
                                ? uiText("1 item")
                                : uiText("%1 items", {std::to_string(report.recordCount)});
  const std::string secrets = report.secretCount == 1
                                  ? uiText("1 secret")
                                  : uiText("%1 secrets", {std::to_string(report.secretCount)});
  return uiQText("Backup ready: %1, %2.", {items, secrets});
}

// Hides QWidget::update, so calling update() in this class refreshes the labels and buttons from
// the current state rather than scheduling a repaint. Call it after changing working_, problem_ or
// report_, since nothing else brings the widgets in line.
void VaultExportView::update() {
  const auto warning = passwordWarning();
  if (warning) warning_->setText(*warning);
  warning_->setVisible(warning.has_value());
  if (problem_) problemLabel_->setText(QString::fromStdString(*problem_));
  problemLabel_->setVisible(problem_.has_value());
  if (report_) {
    reportLabel_->setText(reportText(*report_));
  }
  reportLabel_->setVisible(report_.has_value());
  // The Export button and the progress row take turns: exactly one of them is set visible,
  // depending on working_.
  export_->setVisible(!working_);
  export_->setEnabled(canExport());
  progress_->setVisible(working_);
  // Emitted on each pass, even if nothing changed, and so also for each edit of either password
  // field.
  emit stateChanged();
}

}  // namespace cvl
