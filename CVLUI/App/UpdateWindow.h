#pragma once

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/App/UpdateChecker.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace cvl {

// The window of an update check: that this version is the newest, or which version is available
// with its notes and a Download button; the download shows its progress and, once checked, is
// offered to the file manager and the system's installer.
class UpdateWindow final : public QDialog {
  Q_OBJECT

 public:
  enum class State { newest, available, downloading, downloaded, failed };

  // Shows what a check found, in the one window there is.
  static UpdateWindow* present(const UpdateChecker::Environment& environment,
                               const UpdateChecker::Outcome& outcome, QWidget* parent = nullptr);
  // Shows the outcomes of `checker` from now on.
  static void attach(UpdateChecker& checker);

  UpdateWindow(UpdateChecker::Environment environment, QWidget* parent = nullptr);
  ~UpdateWindow() override;

  void show(const UpdateChecker::Outcome& outcome);
  void startDownload();

  State state() const { return state_; }
  QString message() const;
  const std::optional<std::filesystem::path>& downloadedFile() const { return downloaded_; }
  QPushButton* downloadButton() const { return download_; }

  // Where downloads go; the user's download folder by default.
  std::filesystem::path downloadFolder;

 private:
  void setState(State state);
  void fitContent();
  void fail(const std::exception_ptr& error);

  UpdateChecker::Environment environment_;
  std::optional<UpdateFeed> feed_;
  std::optional<std::filesystem::path> downloaded_;
  State state_ = State::newest;
  std::optional<Task> task_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QLabel* title_;
  QLabel* detail_;
  QPlainTextEdit* notes_;
  QProgressBar* progress_;
  QPushButton* download_;
  QPushButton* cancel_;
  QPushButton* reveal_;
  QPushButton* open_;
  QPushButton* close_;
};

}  // namespace cvl
