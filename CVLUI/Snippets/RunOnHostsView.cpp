#include "CVLUI/Snippets/RunOnHostsView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Snippets/HostRunResultsView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/Hosts/HostFilter.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// A host's toggle drawn under its host-list row: a click anywhere on the row ticks it.
class HostToggle final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

}  // namespace

RunOnHostsView::RunOnHostsView(AppModel& model, Snippet snippet, QWidget* parent)
    : SnippetRunSheet(model, snippet, uiQText("Run %1", {snippet.name}), parent),
      search_(new QLineEdit),
      hostRows_(new QVBoxLayout),
      selectShown_(new QPushButton(uiQText("Select Shown"))),
      clear_(new QPushButton(uiQText("Clear"))) {
  setObjectName("runOnHostsView");
  addVariables([this] { render(); });
  auto* hosts = new QGroupBox;
  hosts->setObjectName("hosts");
  auto* rows = new QVBoxLayout(hosts);
  auto* header = new QHBoxLayout;
  auto* heading = new QLabel(uiQText("Hosts"));
  auto font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  header->addWidget(heading);
  header->addStretch();
  for (auto* button : {selectShown_, clear_}) {
    button->setFlat(true);
    button->setAutoDefault(false);
    header->addWidget(button);
  }
  selectShown_->setObjectName("selectShown");
  clear_->setObjectName("clear");
  rows->addLayout(header);
  search_->setObjectName("hostSearch");
  search_->setPlaceholderText(uiQText("Search hosts and tags"));
  search_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  rows->addWidget(search_);
  hostRows_->setContentsMargins(0, 0, 0, 0);
  rows->addLayout(hostRows_);
  rows->addWidget(sectionFooter(uiQText(
      "Runs without a terminal, at most %1 hosts at a time. Programs that need a terminal or input may not work.",
      {std::to_string(AppModel::hostRunWidth)})));
  chrome_->content()->addWidget(hosts);

  auto* cancel = chrome_->addAction(uiQText("Cancel"), RunChrome::Placement::cancellation, "cancel");
  run_ = chrome_->addAction({}, RunChrome::Placement::confirmation, "run");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(run_, &QPushButton::clicked, this, [this] { startRun(renderedText()); });
  connect(selectShown_, &QPushButton::clicked, this, &RunOnHostsView::selectShown);
  connect(clear_, &QPushButton::clicked, this, &RunOnHostsView::clearSelection);
  connect(search_, &QLineEdit::textChanged, this, &RunOnHostsView::renderHosts);
  connect(&model_, &AppModel::libraryChanged, this, &RunOnHostsView::render);
  render();
  resize(sizeHint());
}

std::vector<SSHHost> RunOnHostsView::offeredHosts() const {
  std::vector<SSHHost> offered;
  for (auto& host : HostFilter::hosts(model_.library(), SidebarItem::allHosts(), search_->text().toStdString())) {
    if (host.usesSSH()) offered.push_back(std::move(host));
  }
  return offered;
}

std::vector<UUID> RunOnHostsView::chosenHostIDs() const {
  std::vector<UUID> chosen;
  for (const auto& host : model_.library().hosts) {
    if (selected_.contains(host.id)) chosen.push_back(host.id);
  }
  return chosen;
}

HostRunResultsView* RunOnHostsView::results() const { return results_; }

void RunOnHostsView::setQuery(const QString& query) { search_->setText(query); }

void RunOnHostsView::setSelected(const UUID& hostID, bool on) {
  if (on) {
    selected_.insert(hostID);
  } else {
    selected_.erase(hostID);
  }
  render();
}

void RunOnHostsView::selectShown() {
  for (const auto& host : offeredHosts()) selected_.insert(host.id);
  render();
}

void RunOnHostsView::clearSelection() {
  selected_.clear();
  render();
}

void RunOnHostsView::startRun(const std::optional<std::string>& text) {
  if (!text || job_) return;
  job_ = model_.startHostRun(*text, chosenHostIDs());
  chrome_->hide();
  results_ = new HostRunResultsView(model_, job_, QString::fromStdString(snippet_.name), [this] { accept(); });
  setWindowTitle(results_->title());
  layout()->addWidget(results_);
  results_->show();
}

std::vector<QCheckBox*> RunOnHostsView::hostToggles() const {
  std::vector<QCheckBox*> toggles;
  for (int i = 0; i < hostRows_->count(); ++i) {
    if (auto* toggle = qobject_cast<QCheckBox*>(hostRows_->itemAt(i)->widget())) toggles.push_back(toggle);
  }
  return toggles;
}

void RunOnHostsView::render() {
  if (job_) return;
  renderHosts();
  run_->setText(uiQText("Run on %1 Hosts", {std::to_string(selected_.size())}));
  run_->setEnabled(renderedText() && !selected_.empty());
  clear_->setEnabled(!selected_.empty());
}

void RunOnHostsView::renderHosts() {
  while (auto* item = hostRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& host : offeredHosts()) {
    // The toggle's label is the host list's row of the host.
    auto* toggle = new HostToggle;
    toggle->setObjectName("host:" + QString::fromStdString(host.id.uuidString()));
    toggle->setAccessibleName(QString::fromStdString(host.label));
    toggle->setChecked(selected_.contains(host.id));
    auto* toggleLayout = new QHBoxLayout(toggle);
    toggleLayout->setContentsMargins(24, 0, 0, 0);
    auto* row = new HostRow(host, model_.library());
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleLayout->addWidget(row);
    toggle->setMinimumHeight(HostRow::height);
    connect(toggle, &QCheckBox::toggled, this, [this, id = host.id](bool on) {
      // Re-rendered after the click has been handled, so the toggle is not deleted inside it.
      if (on) {
        selected_.insert(id);
      } else {
        selected_.erase(id);
      }
      QMetaObject::invokeMethod(this, &RunOnHostsView::render, Qt::QueuedConnection);
    });
    hostRows_->addWidget(toggle);
  }
}

bool RunOnHostsView::isRunning() const { return job_ && job_->isRunning(); }

void RunOnHostsView::reject() {
  if (isRunning()) return;
  QDialog::reject();
}

void RunOnHostsView::closeEvent(QCloseEvent* event) {
  if (isRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void RunOnHostsView::hideEvent(QHideEvent* event) {
  if (results_) results_->abandon();
  QDialog::hideEvent(event);
}

}  // namespace cvl
