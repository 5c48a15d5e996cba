/*
 * Shows the progress of a job on several hosts: a row for each entry, a closing summary, and
 * buttons to stop the job or leave the view. The job's signals lead to the results view's render,
 * which passes every entry to its row; the row redraws only if its entry has changed. Rows are
 * created once, in the constructor, and found by host ID afterwards. A row takes its text, symbol
 * and colour from the entry's state, where finished and failed carry data and the rest are plain
 * values. Destroying the view stops a job that is still running.
 */
#include "CVLUI/Snippets/HostRunResultsView.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/OutputText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

using Simple = HostRunJob::State::Simple;

// Green is for exit status 0 alone; any other status and a failed run are red. The remaining
// states return an invalid colour, which render takes as "draw the icon untinted".
QColor symbolColor(const HostRunJob::State& state) {
  if (const auto* finished = std::get_if<HostRunJob::State::Finished>(&state.value)) {
    return finished->result.exitStatus == 0 ? StatusLabel::green() : StatusLabel::red();
  }
  if (std::holds_alternative<HostRunJob::State::Failed>(state.value)) return StatusLabel::red();
  return QColor();
}

// These two states show a moving bar instead of a symbol, which is why statusSymbol has nothing
// for them.
bool isBusy(const HostRunJob::State& state) {
  return state == HostRunJob::State::connecting() || state == HostRunJob::State::running();
}

// Upper limit for the height of a row's output; longer text scrolls inside the row.
constexpr int outputHeight = 260;

}  // namespace

HostRunEntryView::HostRunEntryView(const HostRunJob::Entry& entry, QWidget* parent)
    : QWidget(parent),
      entry_(entry),
      disclosure_(new QToolButton),
      icon_(new QWidget),
      label_(new QLabel),
      status_(new QLabel),
      details_(new QPlainTextEdit) {
  setObjectName("hostRunEntry");
  // A row is as tall as its header and output: height the list has to spare is not handed to
  // the header, where it would open a band above the output.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  disclosure_->setObjectName("disclosure");
  disclosure_->setAutoRaise(true);
  disclosure_->setCheckable(true);
  header->addWidget(disclosure_);
  auto* iconLayout = new QHBoxLayout(icon_);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  // The fixed size keeps the label in place when the bar and the symbol replace each other.
  icon_->setFixedSize(18, 18);
  header->addWidget(icon_);
  label_->setObjectName("label");
  // Labels are shown literally; left to detect the format, the widget could read markup in a name
  // as rich text.
  label_->setTextFormat(Qt::PlainText);
  auto headline = label_->font();
  headline.setBold(true);
  label_->setFont(headline);
  header->addWidget(label_);
  header->addStretch();
  status_->setObjectName("status");
  status_->setTextFormat(Qt::PlainText);
  status_->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(status_);
  layout->addLayout(header);

  // Selectable output that scrolls within the row.
  details_->setObjectName("details");
  details_->setReadOnly(true);
  details_->setFrameShape(QFrame::NoFrame);
  details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(details_);
  connect(disclosure_, &QToolButton::toggled, this, &HostRunEntryView::setExpanded);
  render();
}

void HostRunEntryView::setEntry(const HostRunJob::Entry& entry) {
  // Any change in the job sends all entries to their rows. Unchanged ones stop here and are spared
  // the rebuild.
  if (entry == entry_) return;
  entry_ = entry;
  render();
}

void HostRunEntryView::setExpanded(bool expanded) {
  // Ends the loop between button and row: render may check the button, whose toggled signal leads
  // back here with the value already set.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  render();
}

QString HostRunEntryView::statusText(const HostRunJob::State& state) {
  if (const auto* finished = std::get_if<HostRunJob::State::Finished>(&state.value)) {
    // With status 0 and 1.26 seconds this reads "Exit 0 · 1.3 s", with the decimal sign of the
    // user's locale.
    return uiQText("Exit %1 \u00b7 %2 s", {std::to_string(finished->result.exitStatus),
                                            QLocale().toString(finished->result.duration, 'f', 1).toStdString()});
  }
  if (std::holds_alternative<HostRunJob::State::Failed>(state.value)) return uiQText("Failed");
  // std::get throws if the variant holds something else, so the finished and failed cases must be
  // handled before this point.
  switch (std::get<Simple>(state.value)) {
    case Simple::pending:
      return uiQText("Waiting");
    case Simple::connecting:
      return uiQText("Connecting");
    case Simple::running:
      return uiQText("Running");
    case Simple::cancelled:
      return uiQText("Stopped");
  }
  return {};
}

std::string HostRunEntryView::statusSymbol(const HostRunJob::State& state) {
  if (const auto* finished = std::get_if<HostRunJob::State::Finished>(&state.value)) {
    return finished->result.exitStatus == 0 ? "checkmark.circle.fill" : "xmark.circle.fill";
  }
  if (std::holds_alternative<HostRunJob::State::Failed>(state.value)) return "exclamationmark.triangle.fill";
  switch (std::get<Simple>(state.value)) {
    case Simple::pending:
      return "clock";
    case Simple::cancelled:
      return "stop.circle";
    case Simple::connecting:
    case Simple::running:
      return {};
  }
  return {};
}

// An empty result means there is nothing to expand, and render hides the output area. A finished
// run without output gets a placeholder, so its row can still open.
QString HostRunEntryView::detailText() const {
  if (const auto* finished = std::get_if<HostRunJob::State::Finished>(&entry_.state.value)) {
    const auto text = OutputText::displayText(finished->result.output);
    return text.empty() ? uiQText("(no output)") : QString::fromStdString(text);
  }
  if (const auto* failed = std::get_if<HostRunJob::State::Failed>(&entry_.state.value)) {
    return QString::fromStdString(failed->message);
  }
  return {};
}

void HostRunEntryView::render() {
  label_->setText(QString::fromStdString(entry_.label));
  status_->setText(statusText(entry_.state));
  auto* iconLayout = icon_->layout();
  // Taking an item out of a layout passes on its ownership but leaves the widget alive, so both
  // are deleted here before the new icon goes in.
  while (auto* item = iconLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (isBusy(entry_.state)) {
    auto* busy = new QProgressBar;
    busy->setObjectName("busy");
    // A range of 0 to 0 makes the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(18, 8);
    iconLayout->addWidget(busy);
    busy->show();
  } else {
    const auto symbol = statusSymbol(entry_.state);
    auto* image = new QLabel;
    image->setObjectName("symbol");
    image->setProperty("symbol", QString::fromStdString(symbol));
    // The symbol is drawn in the state's colour.
    const auto color = symbolColor(entry_.state);
    image->setPixmap(color.isValid() ? SymbolIcon::tinted(symbol, color, 16) : SymbolIcon::icon(symbol).pixmap(16, 16));
    iconLayout->addWidget(image);
    image->show();
  }
  const bool finished = std::holds_alternative<HostRunJob::State::Finished>(entry_.state.value);
  // Command output gets a fixed-width font to keep columns aligned; failure messages use the
  // general one. Starting from the system font each time keeps the 0.9 from shrinking the text
  // further with every render.
  auto font = QFontDatabase::systemFont(finished ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  details_->setFont(font);
  const auto details = detailText();
  // Setting the text again would reset the scroll position and the selection, so equal text is
  // left alone.
  if (details_->toPlainText() != details) details_->setPlainText(details);
  // Counts one line more than the text has. At a line spacing of 15, 3 lines give 4 * 15 + 8 = 68
  // pixels, while 40 lines would give 623 and are capped at 260.
  const int lines = details_->document()->blockCount() + 1;
  details_->setFixedHeight(std::min(outputHeight, lines * details_->fontMetrics().lineSpacing() + 8));
  details_->setVisible(expanded_ && !details.isEmpty());
  disclosure_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
  if (disclosure_->isChecked() != expanded_) disclosure_->setChecked(expanded_);
  setAccessibleName(label_->text() + ", " + status_->text());
}

HostRunResultsView::HostRunResultsView(AppModel& model, std::shared_ptr<HostRunJob> job, const QString& title,
                                       std::function<void()> dismiss, QWidget* parent)
    : RunChrome(title, parent), model_(model), job_(std::move(job)), dismiss_(std::move(dismiss)), footer_(nullptr) {
  setObjectName("hostRunResults");
  // The section's layout comes back through the second argument and must be set before rows are
  // added to it.
  auto* section = formSection({}, &rows_);
  section->setObjectName("hosts");
  for (const auto& entry : job_->entries()) {
    auto* row = new HostRunEntryView(entry);
    rowViews_[entry.hostID] = row;
    rows_->addWidget(row);
  }
  footer_ = sectionFooter({});
  footer_->setObjectName("summary");
  rows_->addWidget(footer_);
  content()->addWidget(section);
  stop_ = addAction(uiQText("Stop"), Placement::cancellation, "stop");
  auto palette = stop_->palette();
  palette.setColor(QPalette::ButtonText, StatusLabel::red());
  stop_->setPalette(palette);
  done_ = addAction(uiQText("Done"), Placement::confirmation, "done");
  connect(stop_, &QPushButton::clicked, this, &HostRunResultsView::stop);
  connect(done_, &QPushButton::clicked, this, [this] {
    // Leaving is possible only after the job has stopped running, and an empty callback is
    // allowed.
    if (!job_->isRunning() && dismiss_) dismiss_();
  });
  connect(job_.get(), &HostRunJob::entriesChanged, this, &HostRunResultsView::render);
  connect(job_.get(), &HostRunJob::isRunningChanged, this, &HostRunResultsView::render);
  render();
  prompts_ = new JobPromptSheets(model_, this, job_->id());
}

HostRunResultsView::~HostRunResultsView() {
  // Deleted by hand, because child objects would otherwise go only in the base destructor, after
  // this class's members, the job pointer among them.
  delete prompts_;
  abandon();
}

// Counts only runs that finished with status 0. Of three hosts with status 0, status 1 and a
// failed run, it reports 1 of 3.
QString HostRunResultsView::summary(const HostRunJob& job) {
  const auto succeeded = std::count_if(job.entries().begin(), job.entries().end(), [](const HostRunJob::Entry& entry) {
    const auto* finished = std::get_if<HostRunJob::State::Finished>(&entry.state.value);
    return finished && finished->result.exitStatus == 0;
  });
  return uiQText("%1 of %2 hosts succeeded.", {std::to_string(succeeded), std::to_string(job.entries().size())});
}

HostRunEntryView* HostRunResultsView::row(const UUID& hostID) const {
  // Returns null for a host without a row, which render relies on to skip such an entry.
  const auto found = rowViews_.find(hostID);
  return found == rowViews_.end() ? nullptr : found->second;
}

PromptSheet* HostRunResultsView::promptSheet() const { return prompts_ ? prompts_->sheet() : nullptr; }

void HostRunResultsView::stop() { model_.cancelHostRun(*job_); }

void HostRunResultsView::abandon() {
  // Does nothing for a job that has already ended, so destroying the view after a completed run
  // cancels nothing.
  if (job_->isRunning()) stop();
}

void HostRunResultsView::render() {
  for (const auto& entry : job_->entries()) {
    if (auto* view = row(entry.hostID)) view->setEntry(entry);
  }
  // The summary waits for completion, while the buttons follow whether the job is running; the two
  // are asked separately.
  const bool finished = job_->isComplete();
  footer_->setText(finished ? summary(*job_) : QString());
  footer_->setVisible(finished);
  stop_->setVisible(job_->isRunning());
  done_->setEnabled(!job_->isRunning());
}

}  // namespace cvl
