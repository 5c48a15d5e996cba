/*
 * Shows a session's port forwarding rules with a switch and a live status for each. The toolbar
 * button counts the active tunnels and opens the panel, which builds a row for each rule of the
 * session's saved host. Rows and button keep no status of their own but read it from the model's
 * TunnelManager. A click on a switch asks the manager to start or stop; statusesChanged then
 * updates the rows and the count. Timers in the panel and the button read the same state again
 * every second.
 */
#include "CVLUI/Session/TunnelsViews.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "CVLCore/Records/SyncableRecord.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/TunnelManager.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Widgets/LegibleColor.h"

namespace cvl {

// Empty when the session belongs to no saved host. The library can still hold rules marked as
// deleted, so these are skipped. The result holds copies, which stay valid when the library
// changes.
std::vector<PortForwardRule> sessionForwardRules(const AppModel& model, const TerminalSession& session) {
  std::vector<PortForwardRule> rules;
  const auto host = model.hostIDForSession(session);
  if (!host) return rules;
  for (const auto& rule : model.library().portForwards) {
    if (rule.hostID == *host && !isDeleted(rule)) rules.push_back(rule);
  }
  return rules;
}

// --- TunnelRow ---

namespace {

// One point smaller than the normal label font but at least 7: 9 becomes 8, 7.5 becomes 7. The
// size is taken from the label even for the monospaced font, so both kinds match. Plain text keeps
// error messages and addresses from being read as markup.
QLabel* captionLabel(bool monospaced = false) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
  font.setPointSizeF(std::max(7.0, label->font().pointSizeF() - 1));
  label->setFont(font);
  return label;
}

}  // namespace

// The kind is a free string. A rule with any other value still gets a row, but its switch stays
// disabled.
bool TunnelRow::isKnownKind(const PortForwardRule& rule) {
  return rule.kind == "local" || rule.kind == "remote" || rule.kind == "dynamic";
}

// The port is passed in because refresh() shows the one the running status reports.
std::string TunnelRow::listeningText(const PortForwardRule& rule, std::int64_t port) {
  const auto endpoint = PortForwardRule::endpointText(rule.bindAddress, port);
  return rule.kind == "remote" ? uiText("Listening on the server at %1", {endpoint})
                               : uiText("Listening on %1", {endpoint});
}

std::string TunnelRow::countersText(const SSHForwardStats& stats) {
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Adds without wrapping round and stops at the largest signed 64-bit value, which the
  // formatter's argument can hold. With bytesIn 5 below the limit and bytesOut 10, only 5 fit, so
  // the sum becomes the limit. If bytesIn alone is above the limit and bytesOut is 0, the plain
  // sum passes through and the min() below caps it.
  const std::uint64_t sum = stats.bytesOut > limit - std::min(limit, stats.bytesIn) ? limit : stats.bytesOut + stats.bytesIn;
  // SI units count in thousands: 1500 bytes read as 1.5 kB, with the locale's decimal sign.
  const auto bytes = QLocale().formattedDataSize(static_cast<qint64>(std::min(sum, limit)), 1,
                                                 QLocale::DataSizeSIFormat).toStdString();
  std::string text = uiText("%1 active · %2 total · %3", {std::to_string(stats.activeConnections),
                                                           std::to_string(stats.totalConnections), bytes});
  if (stats.failedConnections >= 1) {
    text += " · " + uiText("%1 failed", {std::to_string(stats.failedConnections)});
  }
  return text;
}

TunnelRow::TunnelRow(AppModel& model, PortForwardRule rule, UUID sessionID, QWidget* parent)
    : QWidget(parent), model_(model), rule_(std::move(rule)), sessionID_(sessionID) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  toggle_ = new QCheckBox;
  title_ = new QLabel;
  title_->setTextFormat(Qt::PlainText);
  subtitle_ = captionLabel(true);
  subtitle_->setForegroundRole(QPalette::PlaceholderText);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  head->addWidget(toggle_, 0, Qt::AlignTop);
  auto* labels = new QVBoxLayout;
  labels->setSpacing(1);
  labels->addWidget(title_);
  labels->addWidget(subtitle_);
  head->addLayout(labels, 1);
  layout->addLayout(head);
  status_ = captionLabel();
  status_->setWordWrap(true);
  counters_ = captionLabel(true);
  counters_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(status_);
  layout->addWidget(counters_);
  // Without a label the summary becomes the title, and the subtitle, which would repeat it, is
  // hidden.
  title_->setText(QString::fromStdString(rule_.label.empty() ? rule_.summary() : rule_.label));
  subtitle_->setText(QString::fromStdString(rule_.summary()));
  subtitle_->setVisible(!rule_.label.empty());
  // The switch only asks; the row follows the status the manager records.
  connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
    model_.tunnels().setRunning(on, rule_, sessionID_);
    // The click has already flipped the box. If the manager's status did not change, this sets the
    // box back to it.
    refresh();
  });
  connect(&model_.tunnels(), &TunnelManager::statusesChanged, this, &TunnelRow::refresh);
  refresh();
}

QString TunnelRow::title() const { return title_->text(); }
// Tests isHidden() and not isVisible(), which is also false while a parent is not on screen and
// would lose the text then.
QString TunnelRow::subtitle() const { return subtitle_->isHidden() ? QString() : subtitle_->text(); }
QString TunnelRow::statusText() const {
  return counters_->isHidden() ? status_->text() : status_->text() + "\n" + counters_->text();
}

void TunnelRow::refresh() {
  const auto status = model_.tunnels().status(sessionID_, rule_.id);
  using Case = TunnelManager::Status::Case;
  // setChecked() does not emit clicked(), the signal the constructor connects to, so following the
  // status here never starts or stops a tunnel.
  toggle_->setChecked(status.isOn());
  // Disabled while starting, so that a second click cannot come before the outcome is known.
  toggle_->setEnabled(isKnownKind(rule_) && status.kind != Case::starting);
  counters_->setVisible(status.kind == Case::running);
  switch (status.kind) {
    case Case::running:
      status_->setText(QString::fromStdString(listeningText(rule_, status.port)));
      status_->setStyleSheet("color: #2e9e44;");
      // Without stats for the tunnel yet, the line shows the values of a default SSHForwardStats.
      counters_->setText(QString::fromStdString(
          countersText(model_.tunnels().stats(sessionID_, rule_.id).value_or(SSHForwardStats{}))));
      break;
    case Case::failed:
      status_->setText(QString::fromStdString(status.message));
      status_->setStyleSheet("color: #d0302f;");
      break;
    case Case::starting:
      status_->setText(uiQText("Starting…"));
      status_->setStyleSheet("color: #e67e00;");
      break;
    case Case::stopped:
      status_->setText(isKnownKind(rule_) ? uiQText("Off") : uiQText("Not supported by this version"));
      // A colour set by a style sheet wins over the palette role, so the one from an earlier
      // status is cleared first.
      status_->setStyleSheet({});
      status_->setForegroundRole(QPalette::PlaceholderText);
      break;
  }
}

// --- TunnelsPanel ---

TunnelsPanel::TunnelsPanel(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), model_(model), session_(std::move(session)) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  auto* heading = new QLabel(uiQText("Tunnels"));
  QFont headline = heading->font();
  headline.setBold(true);
  heading->setFont(headline);
  layout->addWidget(heading);
  empty_ = new QLabel(uiQText("This host has no forwarding rules. Add them in the host's settings, under Port Forwarding."));
  empty_->setWordWrap(true);
  empty_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(empty_);
  auto* rows = new QWidget;
  list_ = new QVBoxLayout(rows);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  layout->addWidget(rows);
  layout->addStretch();
  setMinimumWidth(340);
  timeline_ = new QTimer(this);
  timeline_->setInterval(1000);
  connect(timeline_, &QTimer::timeout, this, [this] {
    // Byte counts reach the screen only through refresh(), hence the tick. The explicit this-> is
    // needed because plain rows would name the local widget above.
    for (auto* row : this->rows()) row->refresh();
  });
  timeline_->start();
  connect(&model_, &AppModel::libraryChanged, this, &TunnelsPanel::rebuild);
  rebuild();
}

void TunnelsPanel::rebuild() {
  auto rules = sessionForwardRules(model_, *session_);
  // The library changes for many reasons; equal rules keep their rows. On the first call both
  // lists can be empty and so equal, which is why the empty text must also be showing before this
  // returns.
  if (rules == shown_ && (!rules.empty() || !empty_->isHidden())) return;
  shown_ = rules;
  while (auto* item = list_->takeAt(0)) {
    // takeAt() hands over only the layout item; its widget would stay behind as a child, so both
    // are deleted.
    delete item->widget();
    delete item;
  }
  empty_->setVisible(rules.empty());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    list_->addWidget(new TunnelRow(model_, rules[i], session_->id()));
    // Dividers go between rows, not after the last: three rules give five items in the layout.
    if (i + 1 < rules.size()) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      divider->setFrameShadow(QFrame::Sunken);
      list_->addWidget(divider);
    }
  }
  // The number of rows may have changed, so the panel takes the size its new content asks for.
  adjustSize();
}

std::vector<TunnelRow*> TunnelsPanel::rows() const {
  std::vector<TunnelRow*> found;
  for (int i = 0; i < list_->count(); ++i) {
    // The cast gives null for the dividers, which leaves them out.
    if (auto* row = qobject_cast<TunnelRow*>(list_->itemAt(i)->widget())) found.push_back(row);
  }
  return found;
}

QString TunnelsPanel::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

// --- TunnelsButton ---

TunnelsButton::TunnelsButton(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QToolButton(parent), model_(model), session_(std::move(session)) {
  setIcon(SymbolIcon::icon("arrow.left.arrow.right"));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  setToolTip(uiQText("Tunnels"));
  setAccessibleName(uiQText("Tunnels"));
  // The click flips the current state, so the same button opens and closes the popover.
  connect(this, &QToolButton::clicked, this, [this] { setShowing(!showing()); });
  connect(&model_.tunnels(), &TunnelManager::statusesChanged, this, &TunnelsButton::refresh);
  auto* timeline = new QTimer(this);
  timeline->setInterval(1000);
  connect(timeline, &QTimer::timeout, this, &TunnelsButton::refresh);
  timeline->start();
  refresh();
}

void TunnelsButton::refresh() {
  const int count = model_.tunnels().activeCount(session_->id());
  // Two active tunnels show a bold "2" beside the icon; with none the text is empty and only the
  // icon remains.
  setText(count >= 1 ? QString::number(count) : QString());
  setToolButtonStyle(count >= 1 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  // A style sheet is parsed and the button polished again on every set; this runs each second.
  const QString sheet =
      count >= 1 ? QString("QToolButton { color: %1; font-weight: bold; }")
                       .arg(legibleOn(QColor(0x2e, 0x9e, 0x44), palette().color(QPalette::Window)).name())
                 : QString();
  // The colour depends on the window's palette, so a switch between light and dark gives a
  // different sheet, which is applied at the next tick.
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void TunnelsButton::setShowing(bool showing) {
  SessionPopover::present(this, popover_, showing, [this] { return new TunnelsPanel(model_, session_); });
}

// The panel is looked up among the popover's children instead of being kept in a member; null
// while there is no popover.
TunnelsPanel* TunnelsButton::panel() const { return popover_ ? popover_->findChild<TunnelsPanel*>() : nullptr; }

}  // namespace cvl
