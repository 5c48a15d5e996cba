/*
 * Runs one key installation on one chosen host and shows its progress and result in a dialog. The
 * job pointer drives the interface: without a job a host can be chosen, while one runs the dialog
 * can only be stopped, and once it has ended the result stays until the dialog is closed. The
 * job's signals and library changes all lead to render(), which rebuilds the picker, the result
 * and the error from the current state. The job is set once and not cleared, so each dialog makes
 * at most one run; only a start that throws can be tried again.
 */
#include "CVLUI/Credentials/InstallKeyView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/Connection/OutputText.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using CredentialForm::Tone;

namespace {

// Empties a layout and destroys its widgets. takeAt() hands over the item, but an item doesn't own
// its widget, so both are deleted. Widgets inside a nested layout would not be reached; the places
// cleared here hold widgets directly.
void clear(QVBoxLayout& layout) {
  while (auto* item = layout.takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

QWidget* progressRow(const QString& text) {
  auto* row = new QWidget;
  row->setObjectName("progressRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QProgressBar;
  // An equal minimum and maximum of 0 makes Qt show a busy indicator, as the run reports no
  // percentage.
  bar->setRange(0, 0);
  bar->setMaximumWidth(80);
  bar->setTextVisible(false);
  layout->addWidget(bar);
  auto* label = new QLabel(text);
  label->setObjectName("text");
  layout->addWidget(label, 1);
  return row;
}

}  // namespace

InstallKeyView::InstallKeyView(AppModel& model, SSHKeyRecord key, QWidget* parent)
    : QDialog(parent),
      model_(model),
      key_(std::move(key)),
      picker_(new QComboBox),
      resultPlace_(new QVBoxLayout),
      errorPlace_(new QVBoxLayout),
      cancel_(new QPushButton),
      confirm_(new QPushButton(uiQText("Install"))),
      prompts_(new JobPromptSheets(model, this)) {
  setObjectName("installKeyView");
  setWindowTitle(uiQText("Install Public Key"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(480, 440);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(windowTitle());
  auto font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);

  QFormLayout* rows = nullptr;
  auto* section = CredentialForm::section({}, &rows);
  auto* name = new QLabel(QString::fromStdString(key_.name));
  name->setObjectName("keyName");
  // Plain text keeps Qt from reading a key name that contains tags as rich text.
  name->setTextFormat(Qt::PlainText);
  rows->addRow(uiQText("Key"), name);
  picker_->setObjectName("hostPicker");
  rows->addRow(uiQText("Host"), picker_);
  rows->addRow(CredentialForm::footer(
      uiQText("Connects with the host's current login, then adds the key to ~/.ssh/authorized_keys if it is not "
              "there yet. Folder and file permissions are set to 700 and 600.")));
  layout->addWidget(section);
  resultPlace_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(resultPlace_);
  errorPlace_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(errorPlace_);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  cancel_->setObjectName("cancel");
  // Buttons in a dialog are auto-default unless told otherwise. Turning it off here leaves Enter
  // to the install button, even when this one has the focus.
  cancel_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  confirm_->setObjectName("install");
  confirm_->setDefault(true);
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);

  // activated is emitted for a choice by the user, not for changes made in code. With
  // currentIndexChanged, the refill in renderPicker() would call setHostID() and so render()
  // again.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    const auto data = picker_->itemData(index);
    setHostID(data.isValid() ? UUID::fromString(data.toString().toStdString()) : std::nullopt);
  });
  // One button serves as Cancel, Stop and Done. During a run it only stops the job and leaves the
  // dialog open, so that the outcome can be read; the next click closes it.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (isRunning()) {
      stop();
    } else {
      done(QDialog::Rejected);
    }
  });
  connect(confirm_, &QPushButton::clicked, this, &InstallKeyView::install);
  connect(&model_, &AppModel::libraryChanged, this, &InstallKeyView::render);
  render();
  resize(sizeHint());
}

// The prompts are deleted before the job is stopped, and the QPointer turns null with them, so
// promptSheet() gives null from then on. The model may still hold the job, so a running one is
// cancelled explicitly.
InstallKeyView::~InstallKeyView() {
  delete prompts_;
  if (isRunning()) stop();
}

std::vector<SSHHost> InstallKeyView::eligibleHosts() const {
  std::vector<SSHHost> hosts;
  for (const auto& host : model_.library().hosts) {
    if (host.usesSSH()) hosts.push_back(host);
  }
  return hosts;
}

// The choice is fixed once a job exists, even after it has ended, because the result and the offer
// to use the key refer to this host.
void InstallKeyView::setHostID(std::optional<UUID> hostID) {
  if (job_) return;
  hostID_ = std::move(hostID);
  render();
}

// Looks the host up in the current library each time, so a later edit shows its effect and a
// deleted host gives nullopt.
std::optional<SSHHost> InstallKeyView::chosenHost() const {
  if (!hostID_) return std::nullopt;
  for (const auto& host : model_.library().hosts) {
    if (host.id == *hostID_) return host;
  }
  return std::nullopt;
}

PromptSheet* InstallKeyView::promptSheet() const { return prompts_ ? prompts_->sheet() : nullptr; }

bool InstallKeyView::isRunning() const { return job_ && job_->isRunning(); }

// Starts the run for the chosen host. Without a host, or with a job already made, it does nothing,
// so a second click can't start another run.
void InstallKeyView::install() {
  if (!hostID_ || job_) return;
  try {
    job_ = model_.installKey(key_, *hostID_);
  } catch (...) {
    // The job is still null here, so the install button stays available for another attempt; a
    // start that succeeds clears this message.
    error_ = ErrorText::message(std::current_exception());
    render();
    return;
  }
  error_.reset();
  // The signals are connected before the explicit render(), which shows any state the job reached
  // before it was connected. The prompts get the job's id last.
  connect(job_.get(), &HostRunJob::entriesChanged, this, &InstallKeyView::render);
  connect(job_.get(), &HostRunJob::isRunningChanged, this, &InstallKeyView::render);
  render();
  prompts_->setJobID(job_->id());
}

// Asks the model to cancel but keeps the job, whose last state is still needed for the result row.
void InstallKeyView::stop() {
  if (!job_) return;
  model_.cancelHostRun(*job_);
}

void InstallKeyView::useKeyForHost() {
  if (!hostID_) return;
  // The live host is read and changed inside one write, so edits made meanwhile (here or by
  // sync) are kept.
  try {
    model_.database().writer().write([&](Database& database) {
      auto host = AppDatabase::fetchRecordInDatabase<SSHHost>(database, *hostID_);
      if (!host) throw ConnectFlowError::hostNotFound();
      host->keyID = key_.id;
      AppDatabase::saveRecordInDatabase(database, std::move(*host), Date::clock::now());
    });
    keySetOnHost_ = true;
  } catch (...) {
    model_.reportError(ErrorText::message(std::current_exception()));
    // Leaves the button enabled, so the change can be tried again. The failure goes to the model,
    // not to this dialog's error row, which is for a run that couldn't start.
    keySetOnHost_ = false;
  }
  render();
}

// Redraws everything from the members and the job. The buttons follow three cases: no job, a
// running job and an ended job.
void InstallKeyView::render() {
  renderPicker();
  renderResult();
  clear(*errorPlace_);
  if (error_) {
    auto* box = new QGroupBox;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(CredentialForm::errorRow(QString::fromStdString(*error_)));
    errorPlace_->addWidget(box);
  }
  if (!job_) {
    cancel_->setText(uiQText("Cancel"));
    confirm_->show();
    confirm_->setEnabled(hostID_.has_value());
  } else if (job_->isRunning()) {
    cancel_->setText(uiQText("Stop"));
    auto palette = cancel_->palette();
    palette.setColor(QPalette::ButtonText, CredentialForm::color(Tone::red));
    cancel_->setPalette(palette);
    confirm_->hide();
  } else {
    cancel_->setText(uiQText("Done"));
    // An empty palette drops the red set during the run and returns to the inherited colours.
    cancel_->setPalette(QPalette());
    confirm_->hide();
  }
}

// Refills the picker, as hosts may have been added, renamed or removed.
void InstallKeyView::renderPicker() {
  picker_->clear();
  picker_->addItem(uiQText("Choose…"));
  int selected = 0;
  for (const auto& host : eligibleHosts()) {
    picker_->addItem(QString::fromStdString(host.label), QString::fromStdString(host.id.uuidString()));
    // The item was just added, so its index is count() - 1. With the "Choose…" entry at 0, the
    // first host makes the count 2 and gets index 1. If no host matches, the selection stays at 0.
    if (hostID_ && host.id == *hostID_) selected = picker_->count() - 1;
  }
  picker_->setCurrentIndex(selected);
  picker_->setEnabled(!job_);
}

void InstallKeyView::renderResult() {
  clear(*resultPlace_);
  // The run has a single host, so the first entry holds the whole state. Before there is an entry,
  // nothing is shown.
  if (!job_ || job_->entries().empty()) return;
  const auto& state = job_->entries().front().state.value;
  QFormLayout* rows = nullptr;
  auto* section = CredentialForm::section(uiQText("Result"), &rows);
  section->setObjectName("result");
  resultPlace_->addWidget(section);
  // Offers to make this the host's login key. It is called only where the key is known to be on
  // the server, added now or present before. The row is left out if the host is gone or already
  // used the key before this dialog set it.
  const auto useKeyRow = [&] {
    const auto host = chosenHost();
    // Once set from here the row stays, disabled, to say that it was done.
    if (!host || (host->keyID == key_.id && !keySetOnHost_)) return;
    auto* button = new QPushButton(keySetOnHost_ ? uiQText("Host Uses This Key") : uiQText("Use This Key for the Host"));
    button->setObjectName("useKey");
    button->setAutoDefault(false);
    button->setEnabled(!keySetOnHost_);
    connect(button, &QPushButton::clicked, this, &InstallKeyView::useKeyForHost);
    rows->addRow(button);
  };
  if (const auto* simple = std::get_if<HostRunJob::State::Simple>(&state)) {
    switch (*simple) {
      case HostRunJob::State::Simple::pending:
      case HostRunJob::State::Simple::connecting:
        rows->addRow(progressRow(uiQText("Connecting…")));
        break;
      case HostRunJob::State::Simple::running:
        rows->addRow(progressRow(uiQText("Installing…")));
        break;
      case HostRunJob::State::Simple::cancelled:
        rows->addRow(CredentialForm::symbolRow(uiQText("Stopped"), "stop.circle", Tone::plain, "resultRow"));
        break;
    }
  } else if (const auto* failed = std::get_if<HostRunJob::State::Failed>(&state)) {
    rows->addRow(CredentialForm::symbolRow(QString::fromStdString(failed->message), "exclamationmark.triangle.fill",
                                           Tone::red, "resultRow"));
  } else if (const auto* finished = std::get_if<HostRunJob::State::Finished>(&state)) {
    // A finished run means that the command ended, not that the key was installed. The parsed
    // output and exit status decide between added, already present and failed.
    const auto outcome =
        AuthorizedKeysInstall::parseInstallOutput(finished->result.output, finished->result.exitStatus);
    switch (outcome.outcomeCase) {
      case AuthorizedKeysInstall::Outcome::Case::added:
        rows->addRow(CredentialForm::symbolRow(uiQText("The key was added."), "checkmark.circle.fill", Tone::green,
                                               "resultRow"));
        useKeyRow();
        break;
      case AuthorizedKeysInstall::Outcome::Case::alreadyPresent:
        rows->addRow(CredentialForm::symbolRow(uiQText("The key was already installed; nothing changed."),
                                               "checkmark.circle", Tone::plain, "resultRow"));
        useKeyRow();
        break;
      case AuthorizedKeysInstall::Outcome::Case::failed: {
        rows->addRow(CredentialForm::symbolRow(
            uiQText("The server could not add the key (exit %1).", {std::to_string(outcome.exitStatus)}),
            "exclamationmark.triangle.fill", Tone::red, "resultRow"));
        if (!outcome.output.empty()) {
          // The server's output is shown as plain text, so tags in it are not rendered, and it can
          // be selected for copying.
          auto* output = new QLabel(QString::fromStdString(OutputText::displayText(outcome.output)));
          output->setObjectName("output");
          output->setTextFormat(Qt::PlainText);
          output->setFont(CredentialForm::monospacedCaption());
          output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          output->setWordWrap(true);
          rows->addRow(output);
        }
        break;
      }
    }
  }
}

// Blocks Escape while the job runs. The cancel button calls done() directly, so it doesn't depend
// on this guard.
void InstallKeyView::reject() {
  if (isRunning()) return;
  QDialog::reject();
}

// Refuses the window's close button during a run; the user has to stop the job first.
void InstallKeyView::closeEvent(QCloseEvent* event) {
  if (isRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Hiding the dialog with hide() or done() passes neither guard above. Stopping here keeps a job
// from running on with no dialog to show its questions or result.
void InstallKeyView::hideEvent(QHideEvent* event) {
  if (isRunning()) stop();
  QDialog::hideEvent(event);
}

}  // namespace cvl
