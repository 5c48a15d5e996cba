/*
 * Runs the sheet that restores one picked backup file through waiting, working and done. restore()
 * checks the input and hands copies of it to Task::run; finish() stores either a report or a
 * problem and clears the working flag. The widgets follow working_, problem_ and report_, so these
 * fields are set first and update() is called after them.
 */
#include "CVLUI/Vault/VaultRestoreView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

VaultRestoreView::VaultRestoreView(AppModel& model, VaultBackupFile file, QWidget* parent)
    : QDialog(parent),
      model_(model),
      file_(std::move(file)),
      password_(new QLineEdit),
      mode_(new QComboBox),
      problemLabel_(new StatusLabel("xmark.octagon.fill", StatusLabel::red())),
      reportLabel_(new StatusLabel("checkmark.circle.fill", StatusLabel::green())),
      cancel_(new QPushButton(uiQText("Cancel"))),
      restore_(new QPushButton(uiQText("Restore"))),
      progress_(new ProgressRow) {
  setWindowTitle(uiQText("Restore Backup"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(460, 320);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeSheetHeading(uiQText("Restore Backup")));
  auto* name = new QLabel(QString::fromStdString(file_.name));
  name->setObjectName("backupFileName");
  name->setTextFormat(Qt::PlainText);
  name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(name);
  auto* fields = new QFormLayout;
  password_->setObjectName("backupPassword");
  password_->setEchoMode(QLineEdit::Password);
  fields->addRow(uiQText("Backup password"), password_);
  // merge() reads the item data, while setMerge() relies on the order: index 0 is true, index 1 is
  // false.
  mode_->addItem(uiQText("Merge with this device's data"), true);
  mode_->addItem(uiQText("Only into an empty vault"), false);
  fields->addRow(uiQText("How to restore"), mode_);
  layout->addLayout(fields);
  layout->addWidget(
      makeFootnote(uiQText("Merge keeps whichever copy of each item is newer; nothing newer on this device is overwritten.")));
  layout->addSpacing(12);
  problemLabel_->setObjectName("restoreProblem");
  layout->addWidget(problemLabel_);
  reportLabel_->setObjectName("restoreReport");
  layout->addWidget(reportLabel_);
  layout->addStretch();

  layout->addLayout(makeSheetButtons(cancel_, progress_, restore_));

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(restore_, &QPushButton::clicked, this, &VaultRestoreView::restore);
  connect(password_, &QLineEdit::textChanged, this, &VaultRestoreView::update);
  // Hides both labels and disables Restore from the start, as the password is still empty.
  update();
  resize(480, 340);
}

bool VaultRestoreView::merge() const { return mode_->currentData().toBool(); }
void VaultRestoreView::setMerge(bool merge) { mode_->setCurrentIndex(merge ? 0 : 1); }

void VaultRestoreView::restore() {
  // Refuses a second start while one runs or after a success; a failure leaves report_ empty, so
  // it can be tried again.
  if (working_ || report_ || password_->text().isEmpty()) return;
  if (file_.problem) {
    problem_ = ErrorText::message(file_.problem);
    update();
    return;
  }
  working_ = true;
  problem_.reset();
  update();
  // The work captures values instead of the sheet, and the mode is read before it starts, so it
  // touches no widget.
  Task::run(
      [data = file_.data, password = VaultBackup::secretText(password_->text()), database = model_.database(),
       secrets = model_.secrets().workerStore(), merge = merge()] {
        return VaultBackup::restore(data, password, database, *secrets, merge);
      },
      [self = QPointer<VaultRestoreView>(this)](TaskResult<VaultImportReport> result) {
        // The sheet can be cancelled and destroyed while the work runs; the guarded pointer is
        // then null and the result is dropped.
        if (self) self->finish(std::move(result));
      });
}

void VaultRestoreView::finish(TaskResult<VaultImportReport> result) {
  if (result.hasValue()) {
    report_ = result.value();
    // Clearing a filled field emits textChanged, so update() runs here once while working_ is
    // still true; the call at the end sets the final state.
    password_->clear();
  } else {
    problem_ = ErrorText::message(result.error());
  }
  working_ = false;
  update();
}

void VaultRestoreView::update() {
  if (problem_) problemLabel_->setText(QString::fromStdString(*problem_));
  problemLabel_->setVisible(problem_.has_value());
  if (report_) {
    reportLabel_->setText(uiQText("Restored: %1 added, %2 updated, %3 already up to date.",
                                  {std::to_string(report_->inserted), std::to_string(report_->updated),
                                   std::to_string(report_->skipped)}));
  }
  reportLabel_->setVisible(report_.has_value());
  // Done still closes through reject(), so the dialog result does not tell a finished restore from
  // a cancelled one; report() does.
  cancel_->setText(report_ ? uiQText("Done") : uiQText("Cancel"));
  restore_->setVisible(!working_ && !report_);
  restore_->setEnabled(!password_->text().isEmpty());
  password_->setEnabled(!report_);
  mode_->setEnabled(!report_);
  progress_->setVisible(working_);
  emit stateChanged();
}

}  // namespace cvl
