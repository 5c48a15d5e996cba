/*
 * Shows the result of an update check and carries out the download in one reused dialog. A
 * checker's outcome reaches present(), which creates or reuses the window and passes the outcome
 * to show(); that picks the texts and a state, and setState() derives the visible controls from
 * it. startDownload() runs the transfer as a task whose progress and result come back through the
 * environment's executor. Failures of both the check and the download end in fail().
 */
#include "CVLUI/App/UpdateWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLUIModel/App/UpdateDownloader.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/FileManager.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The QPointer turns null by itself once a closed window is deleted, so present() then builds a
// new one.
QPointer<UpdateWindow>& currentWindow() {
  static QPointer<UpdateWindow> window;
  return window;
}

std::filesystem::path standardDownloadFolder() {
  auto folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return folder.toStdString();
}

}  // namespace

SoftwareUpdater::ControllerFactory SoftwareUpdater::platformController() {
  return [] {
    auto checker = std::make_unique<UpdateChecker>(
        UpdateChecker::Environment::standard(SoftwareUpdateConfiguration::applicationInfo()));
    // Attached before the start so that no outcome can arrive without a handler.
    UpdateWindow::attach(*checker);
    checker->start();
    return checker;
  };
}

void UpdateWindow::attach(UpdateChecker& checker) {
  // The reference to the checker is held by a callback stored in that same checker, so the checker
  // must stay at its address while it can report.
  checker.onOutcome = [&checker](const UpdateChecker::Outcome& outcome) {
    present(checker.environment(), outcome, QApplication::activeWindow());
  };
}

UpdateWindow* UpdateWindow::present(const UpdateChecker::Environment& environment,
                                    const UpdateChecker::Outcome& outcome, QWidget* parent) {
  auto& window = currentWindow();
  // A download in progress is not taken away by a later automatic check.
  if (window && window->state() == State::downloading && !outcome.userInitiated) return window;
  if (!window) {
    window = new UpdateWindow(environment, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
  }
  // Two different calls: this one fills in the outcome, the QDialog one makes the window visible.
  // During a download a check the user asked for still raises the window, but show(outcome) leaves
  // its content alone.
  window->show(outcome);
  window->QDialog::show();
  window->raise();
  window->activateWindow();
  return window;
}

UpdateWindow::UpdateWindow(UpdateChecker::Environment environment, QWidget* parent)
    : QDialog(parent),
      downloadFolder(standardDownloadFolder()),
      environment_(std::move(environment)),
      title_(new QLabel(this)),
      detail_(new QLabel(this)),
      notes_(new QPlainTextEdit(this)),
      progress_(new QProgressBar(this)),
      download_(new QPushButton(uiQText("Download"), this)),
      cancel_(new QPushButton(uiQText("Cancel"), this)),
      reveal_(new QPushButton(uiQText("Show in File Manager"), this)),
      open_(new QPushButton(uiQText("Open with Installer"), this)),
      close_(new QPushButton(uiQText("Close"), this)) {
  setWindowTitle(uiQText("Software Update"));
  auto font = title_->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  title_->setFont(font);
  // The feed's version and the saved path are outside text: never rich text.
  title_->setTextFormat(Qt::PlainText);
  detail_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes_->setReadOnly(true);
  notes_->setMinimumHeight(160);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (auto* button : {reveal_, open_, cancel_, close_, download_}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(detail_);
  layout->addWidget(notes_, 1);
  layout->addWidget(progress_);
  layout->addLayout(buttons);
  resize(520, 380);

  connect(download_, &QPushButton::clicked, this, &UpdateWindow::startDownload);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // This only asks the task to stop. The window stays in the downloading state until the task's
    // completion handler runs.
    if (task_) task_->cancel();
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::close);
  connect(reveal_, &QPushButton::clicked, this, [this] {
    if (downloaded_) revealInFileManager(*downloaded_);
  });
  // The system's installer is whatever the desktop opens the package with; nothing is run here.
  connect(open_, &QPushButton::clicked, this, [this] {
    if (downloaded_)
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(downloaded_->string())));
  });
  setState(State::newest);
}

UpdateWindow::~UpdateWindow() {
  // The callbacks hold weak references to alive_, so dropping it first makes jobs that are already
  // queued, and the task's completion, return before they touch the destroyed window.
  alive_.reset();
  if (task_) task_->cancel();
}

void UpdateWindow::show(const UpdateChecker::Outcome& outcome) {
  // Keeps feed_ unchanged for the whole download; the completion handler reads its version without
  // checking it again.
  if (state_ == State::downloading) return;
  // Set before fail() is called, which chooses its title by whether feed_ has a value.
  feed_ = outcome.newer;
  downloaded_.reset();
  if (outcome.error) return fail(outcome.error);
  if (!feed_) {
    title_->setText(uiQText("CorvelSSH is up to date"));
    detail_->setText(uiQText("Version %1 is the newest version.", {environment_.currentVersion}));
    notes_->clear();
    return setState(State::newest);
  }
  title_->setText(uiQText("Version %1 is available", {feed_->version}));
  detail_->setText(uiQText("You have version %1.", {environment_.currentVersion}));
  notes_->setPlainText(QString::fromStdString(feed_->notes));
  setState(State::available);
}

void UpdateWindow::startDownload() {
  if (!feed_ || state_ == State::downloading) return;
  auto download = feed_->downloadFor(environment_.architecture);
  // The feed may offer a newer version without a package for this architecture.
  if (!download) return fail(std::make_exception_ptr(UpdateError::noDownload()));
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  setState(State::downloading);
  auto alive = std::weak_ptr<bool>(alive_);
  auto executor = environment_.executor;
  // Roughly one step in a thousand reaches the window.
  auto progress = [this, alive, executor, lastShown = std::uint64_t(0)](std::uint64_t received,
                                                                        std::uint64_t total) mutable {
    // With a total of 5,000,000 bytes, a report passes once 5,000 more have arrived since the last
    // one shown. The final report passes regardless, so the bar can reach its end.
    if (total != 0 && received != total && (received - lastShown) * 1000 < total) return;
    lastShown = received;
    // Widgets may be touched only on their own thread, so the update is posted, and the executor
    // must run its jobs there for the alive check to hold.
    executor->post([this, alive, received, total] {
      if (alive.expired()) return;
      // The bar runs from 0 to 1000: 2,500,000 of 5,000,000 bytes gives 500. An unknown total of
      // zero shows a full bar and avoids dividing by zero.
      progress_->setValue(total == 0 ? 1000 : static_cast<int>(received * 1000 / total));
    });
  };
  task_ = Task::run(
      [download = *download, folder = downloadFolder, key = environment_.publicKey,
       transport = environment_.transport, progress = std::move(progress)](std::stop_token stop) {
        return UpdateDownloader::download(download, folder, Ed25519PublicKey::fromRaw(key), transport,
                                          progress, stop);
      },
      [this, alive](TaskResult<std::filesystem::path> result) {
        if (alive.expired()) return;
        // Released before the result is handled, since the finished task has nothing left to
        // cancel.
        task_.reset();
        if (!result.hasValue()) return fail(result.error());
        downloaded_ = result.value();
        title_->setText(uiQText("Version %1 is downloaded", {feed_->version}));
        detail_->setText(uiQText("Its size, checksum and signature were checked. It is saved as %1.",
                                 {downloaded_->string()}));
        setState(State::downloaded);
      },
      executor);
}

// Rethrows the stored exception to sort it by type. A cancelled download goes back to the
// available state, so it can be started again; other failures show their message. With feed_ set
// the title speaks of the download, without it of the check.
void UpdateWindow::fail(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    if (feed_) return setState(State::available);
    detail_->clear();
  } catch (const std::exception& failure) {
    detail_->setText(QString::fromStdString(ErrorText::message(failure)));
  }
  title_->setText(uiQText("Could not check for updates"));
  if (feed_) title_->setText(uiQText("Could not download version %1", {feed_->version}));
  setState(State::failed);
}

// Callers set feed_ and the texts first, because visibility depends on feed_ and the closing
// fitContent() measures the labels as they are now.
void UpdateWindow::setState(State state) {
  state_ = state;
  notes_->setVisible(feed_.has_value() && !feed_->notes.empty() && state != State::failed);
  progress_->setVisible(state == State::downloading);
  // After a failure the button stays only if there is a version to try again; a failed check
  // leaves nothing to download.
  download_->setVisible(state == State::available || (state == State::failed && feed_));
  download_->setDefault(download_->isVisible());
  cancel_->setVisible(state == State::downloading);
  reveal_->setVisible(state == State::downloaded);
  open_->setVisible(state == State::downloaded);
  close_->setVisible(state != State::downloading);
  fitContent();
}

void UpdateWindow::fitContent() {
  // Notes get room to be read; a heading and a line take only the room they need.
  const int width = std::max(this->width(), 520);
  // Applies the visibility changes just made, so that the size hints below count the controls now
  // shown.
  layout()->activate();
  // Wrapped labels grow taller as the window gets narrower, so the height is asked for at the
  // chosen width.
  int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                             : layout()->totalSizeHint().height();
  // A computed height of 210 becomes 380 when notes are shown and stays 210 without them.
  // isVisibleTo() also answers correctly before the window itself is on screen.
  if (notes_->isVisibleTo(this)) height = std::max(height, 380);
  resize(width, height);
}

QString UpdateWindow::message() const { return title_->text() + "\n" + detail_->text(); }

}  // namespace cvl
