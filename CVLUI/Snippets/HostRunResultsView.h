#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "CVLBase/Core/UUID.h"
#include "CVLUI/Snippets/RunChrome.h"
#include "CVLUIModel/Connection/HostRunJob.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class JobPromptSheets;
class PromptSheet;

// One host of a run: status symbol, label and status text; expanded, the output or the failure.
class HostRunEntryView : public QWidget {
  Q_OBJECT

 public:
  explicit HostRunEntryView(const HostRunJob::Entry& entry, QWidget* parent = nullptr);

  void setEntry(const HostRunJob::Entry& entry);
  const HostRunJob::Entry& entry() const { return entry_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

  static QString statusText(const HostRunJob::State& state);
  // The symbol's name; empty while connecting or running, which show a busy indicator.
  static std::string statusSymbol(const HostRunJob::State& state);
  // The details shown when expanded; empty for states without details.
  QString detailText() const;

 private:
  void render();

  HostRunJob::Entry entry_;
  bool expanded_ = false;
  QToolButton* disclosure_;
  QWidget* icon_;
  QLabel* label_;
  QLabel* status_;
  QPlainTextEdit* details_;
};

// The hosts of a running or finished run with their states, "Stop" while it runs and "Done".
// The run's questions are asked over it; going away while the run goes on stops it.
class HostRunResultsView : public RunChrome {
  Q_OBJECT

 public:
  HostRunResultsView(AppModel& model, std::shared_ptr<HostRunJob> job, const QString& title,
                     std::function<void()> dismiss, QWidget* parent = nullptr);
  ~HostRunResultsView() override;

  // "N of M hosts succeeded." where only exit status 0 counts.
  static QString summary(const HostRunJob& job);
  const std::shared_ptr<HostRunJob>& job() const { return job_; }
  HostRunEntryView* row(const UUID& hostID) const;
  QLabel* footer() const { return footer_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* doneButton() const { return done_; }
  PromptSheet* promptSheet() const;

  void stop();
  // Stops a run still going, as when the sheet closes.
  void abandon();

 private:
  void render();

  AppModel& model_;
  std::shared_ptr<HostRunJob> job_;
  std::function<void()> dismiss_;
  QVBoxLayout* rows_;
  std::map<UUID, HostRunEntryView*> rowViews_;
  QLabel* footer_;
  QPushButton* stop_;
  QPushButton* done_;
  QPointer<JobPromptSheets> prompts_;
};

}  // namespace cvl
