/*
 * Shows details of the selected session in a scrolling column that is rebuilt from scratch, never
 * updated in place. refresh() empties the layout and reads the model and the session again. Tunnel
 * signals are filtered first: refresh() records the session and the statuses it drew, and
 * tunnelsChanged() compares that record with the present ones. Saving a host and running a snippet
 * are left to callbacks set by the owner; without them the save button is absent and the snippet
 * buttons are disabled.
 */
#include "CVLUI/Session/SessionSidePanel.h"

#include <algorithm>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CVLCore/Records/EffectiveHostSettings.h"
#include "CVLCore/Records/SyncableRecord.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Session/TunnelsViews.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/HostBadges.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Null when the session has no host ID or the library no longer holds that host. The pointer leads
// into the library's own list, so use it at once and do not keep it across a library change.
const SSHHost* savedHost(const AppModel& model, const TerminalSession& session) {
  const auto id = model.hostIDForSession(session);
  if (!id) return nullptr;
  for (const auto& host : model.library().hosts) {
    if (host.id == *id) return &host;
  }
  return nullptr;
}

QLabel* textLabel(const QString& text, bool secondary = false) {
  auto* label = new QLabel(text);
  // Names and titles are free text; without this a label would render anything that looks like
  // HTML as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLabel* header(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setContentsMargins(0, 10, 0, 2);
  return label;
}

QWidget* valueRow(const QString& name, const std::string& value) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textLabel(name, true));
  auto* shown = new QLabel(QString::fromStdString(value));
  shown->setTextFormat(Qt::PlainText);
  shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Lets the user select an address or algorithm name with the mouse and copy it.
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(shown, 1, Qt::AlignRight);
  return row;
}

}  // namespace

SessionSidePanel::SessionSidePanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  // The content follows the width of the scroll area, which is what makes the wrapped labels break
  // at the panel's edge.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(12, 6, 12, 12);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // Starting limits only; SessionColumn::setSidePanelWidths() replaces both.
  setMinimumWidth(240);
  setMaximumWidth(420);
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionSidePanel::refresh);
  connect(&model_, &AppModel::sessionsChanged, this, &SessionSidePanel::refresh);
  connect(&model_, &AppModel::severalOpened, this, &SessionSidePanel::refresh);
  connect(&model_, &AppModel::libraryChanged, this, &SessionSidePanel::refresh);
  // Another session's tunnels, or one just attached without any, leave the panel as it is.
  connect(&model_.tunnels(), &TunnelManager::statusesChanged, this, [this] {
    if (tunnelsChanged()) refresh();
  });
  refresh();
}

std::optional<std::string> SessionSidePanel::addressText(const AppModel& model, const TerminalSession& session) {
  // A quick-connect target wins and brings its own text. Otherwise the address comes from the
  // saved host, and a session with neither gives no value, so refresh() leaves the row out.
  if (const auto target = model.quickConnectTarget(session.id())) return target->displayText();
  const auto* host = savedHost(model, session);
  if (!host) return std::nullopt;
  const auto settings = EffectiveHostSettings::resolve(*host, model.library().groups);
  auto username = settings.username;
  // The identity is consulted only when the resolved settings name no user, so a username set
  // there takes precedence.
  if (!username && settings.identityID) {
    for (const auto& identity : model.library().identities) {
      if (identity.id == *settings.identityID) username = identity.username;
    }
  }
  std::string text = username ? *username + "@" + host->address : host->address;
  // 22 is the standard SSH port and goes without saying: user root on db1 reads “root@db1”, and
  // with port 2222 “root@db1:2222”.
  if (settings.port != 22) text.append(":").append(std::to_string(settings.port));
  return text;
}

std::string SessionSidePanel::tunnelStatusText(const TunnelManager::Status& status) {
  using Case = TunnelManager::Status::Case;
  switch (status.kind) {
    case Case::running:
      return uiText("Running on port %1", {std::to_string(status.port)});
    case Case::failed:
      return status.message;
    case Case::starting:
      return uiText("Starting");
    case Case::stopped:
      return uiText("Stopped");
  }
  // Reached only by a value outside the four cases. With no default in the switch, a compiler can
  // warn when a case is added and not handled.
  return {};
}

// Returns the snippets that share a tag with the session's host, in library order. A session
// without a host, a host without tags, or no match at all falls back to the full list, so the
// result is empty only when the library has no snippets.
std::vector<Snippet> SessionSidePanel::suggestedSnippets(const AppModel& model, const TerminalSession& session) {
  const auto& all = model.library().snippets;
  const auto* host = savedHost(model, session);
  if (!host || host->tagIDs.empty()) return all;
  std::vector<Snippet> tagged;
  for (const auto& snippet : all) {
    for (const auto& tag : snippet.tagIDs) {
      if (std::find(host->tagIDs.begin(), host->tagIDs.end(), tag) != host->tagIDs.end()) {
        tagged.push_back(snippet);
        // One shared tag is enough; going on would list a snippet once for each tag it shares.
        break;
      }
    }
  }
  return tagged.empty() ? all : tagged;
}

// Tells whether the tunnel rows on screen are out of date. The session is compared first, and that
// makes `*selected` valid below: refresh() records statuses only after it has recorded a session,
// so with nothing selected the list is empty and the lambda never runs.
bool SessionSidePanel::tunnelsChanged() const {
  const auto selected = model_.selectedSessionID();
  if (selected != tunnelsShownFor_) return true;
  return std::any_of(tunnelsShown_.begin(), tunnelsShown_.end(), [&](const auto& shown) {
    return model_.tunnels().status(*selected, shown.first) != shown.second;
  });
}

void SessionSidePanel::refresh() {
  // No rebuild while the model is opening several sessions; the severalOpened connection brings
  // one later.
  if (model_.isOpeningSeveral()) return;
  // takeAt() hands over the item but not its widget, so both are released here. The widget goes
  // through deleteLater() because a click on one of these very buttons can lead to this call. Add
  // only widgets and stretches to body_: the widgets of a nested layout would be left behind.
  while (auto* item = body_->takeAt(0)) {
    if (auto* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const auto session = model_.selectedSessionID() ? model_.session(*model_.selectedSessionID()) : nullptr;
  // Cleared before the early return below, so that an empty panel does not keep the record of the
  // session shown before.
  tunnelsShownFor_.reset();
  tunnelsShown_.clear();
  if (!session) {
    body_->addWidget(new EmptyStateView("sidebar.right", uiQText("No Open Sessions")), 1);
    return;
  }
  const auto* host = savedHost(model_, *session);
  const auto os = serverOSFromHint(host ? host->osHint : std::nullopt);

  body_->addWidget(header(uiQText("Session")));
  // The system's badge beside the title and the status.
  auto* headerRow = new QWidget;
  headerRow->setObjectName("sessionHeader");
  auto* headerLayout = new QHBoxLayout(headerRow);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(10);
  headerLayout->addWidget(new OSBadge(os, 26), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new QLabel(QString::fromStdString(session->title().empty() ? uiText("Session") : session->title()));
  title->setTextFormat(Qt::PlainText);
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  titles->addWidget(title);
  using Case = TerminalSession::State::Case;
  const auto state = session->state().kind;
  // Every state other than connected and connecting reads as disconnected, a failed connection
  // included.
  titles->addWidget(textLabel(state == Case::connected    ? uiQText("Connected")
                              : state == Case::connecting ? uiQText("Connecting")
                                                          : uiQText("Disconnected"),
                              true));
  headerLayout->addLayout(titles, 1);
  body_->addWidget(headerRow);
  if (const auto address = addressText(model_, *session)) body_->addWidget(valueRow(uiQText("Address"), *address));
  if (host && os != ServerOS::unknown) body_->addWidget(valueRow(uiQText("System"), std::string(displayName(os))));
  // Offered for quick-connect sessions when the owner has set the callback. The click calls the
  // member as it is then, so the callback must stay set as long as the button exists.
  if (model_.quickConnectTarget(session->id()) && saveSessionAsHost) {
    auto* save = new QPushButton(SymbolIcon::icon("square.and.arrow.down"), uiQText("Save as Host…"));
    connect(save, &QPushButton::clicked, this, [this] { saveSessionAsHost(); });
    body_->addWidget(save);
  }

  body_->addWidget(header(uiQText("Connection Details")));
  if (const auto algorithms = negotiatedAlgorithms(*session)) {
    body_->addWidget(valueRow(uiQText("Key exchange"), algorithms->keyExchange));
    body_->addWidget(valueRow(uiQText("Host key"), algorithms->hostKey));
    body_->addWidget(valueRow(
        uiQText("Cipher"), algorithmPairText(algorithms->cipherClientToServer, algorithms->cipherServerToClient, "")));
    // Ciphers such as AES-GCM authenticate the data themselves and use no separate MAC, which is
    // the case the last argument is worded for.
    body_->addWidget(valueRow(uiQText("MAC"), algorithmPairText(algorithms->macClientToServer,
                                                                algorithms->macServerToClient,
                                                                uiText("built into the cipher"))));
    if (const auto legacy = legacyAlgorithmNames(*algorithms); !legacy.empty()) {
      auto* warning = textLabel(legacyWarningText(legacy));
      warning->setStyleSheet("color: #e67e00;");
      body_->addWidget(warning);
    }
  } else {
    body_->addWidget(textLabel(uiQText("Not reported by this connection."), true));
  }

  body_->addWidget(header(uiQText("Tunnels")));
  const auto rules = sessionForwardRules(model_, *session);
  // Recorded even when there are no rules; otherwise tunnelsChanged() would see another session
  // and rebuild the panel at every tunnel signal.
  tunnelsShownFor_ = session->id();
  if (rules.empty()) body_->addWidget(textLabel(uiQText("No forwarding rules for this host."), true));
  for (const auto& rule : rules) {
    const auto status = model_.tunnels().status(session->id(), rule.id);
    // The very status that is drawn is recorded, so the next comparison is with what the user
    // sees.
    tunnelsShown_.emplace_back(rule.id, status);
    using Status = TunnelManager::Status::Case;
    const char* colour = status.kind == Status::running    ? "#2e9e44"
                         : status.kind == Status::failed   ? "#d0302f"
                         : status.kind == Status::starting ? "#e67e00"
                                                           : "#8e8e93";
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* dot = new QLabel("●");
    dot->setStyleSheet(QString("color: %1; font-size: 7pt;").arg(colour));
    layout->addWidget(dot);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    if (!rule.label.empty()) lines->addWidget(textLabel(QString::fromStdString(rule.label)));
    auto* summary = textLabel(QString::fromStdString(rule.summary()), true);
    summary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lines->addWidget(summary);
    layout->addLayout(lines, 1);
    const auto statusText = QString::fromStdString(tunnelStatusText(status));
    // The dot tells the status by colour alone, so the words go into the tool tip and the
    // accessible description. texts() also picks them up from the tool tip.
    row->setToolTip(statusText);
    row->setAccessibleDescription(statusText);
    body_->addWidget(row);
  }

  body_->addWidget(header(uiQText("Snippets")));
  const auto snippets = suggestedSnippets(model_, *session);
  if (snippets.empty()) body_->addWidget(textLabel(uiQText("No snippets yet."), true));
  for (const auto& snippet : snippets) {
    auto* button = new QPushButton(SymbolIcon::icon("curlybraces.square"), QString::fromStdString(snippet.name));
    button->setFlat(true);
    button->setStyleSheet("text-align: left;");
    button->setToolTip(QString::fromStdString(snippet.summary.empty() ? snippet.script : snippet.summary));
    // Settled when the button is built: a runSnippet set afterwards enables the buttons at the
    // next refresh.
    button->setEnabled(state == Case::connected && runSnippet);
    // The snippet is copied because the list is local to this call. The session is held weakly, so
    // that a button does not keep a closed session alive, and a click after its end does nothing.
    connect(button, &QPushButton::clicked, this, [this, snippet, weak = std::weak_ptr(session)] {
      if (auto held = weak.lock(); held && runSnippet) runSnippet(snippet, held);
    });
    body_->addWidget(button);
  }
  // Takes up the spare height, which keeps the rows together at the top of a tall panel.
  body_->addStretch();
}

// Collects the visible texts from top to bottom, with the tunnel statuses from the tool tips.
QStringList SessionSidePanel::texts() const {
  QStringList found;
  for (int i = 0; i < body_->count(); ++i) {
    auto* widget = body_->itemAt(i)->widget();
    // The stretch at the end is an item without a widget.
    if (!widget) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) found << label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) found << button->text();
    if (auto* empty = qobject_cast<EmptyStateView*>(widget)) found << empty->title();
    // findChildren() leaves out the widget itself, so a label placed directly in the column is not
    // listed twice. The status dot is skipped because it is a mark and not a text.
    for (auto* label : widget->findChildren<QLabel*>()) {
      if (label->text() != "●") found << label->text();
    }
    // The tool tips of buttons are left out, since they hold a snippet's summary or script.
    if (!widget->toolTip().isEmpty() && !qobject_cast<QPushButton*>(widget)) found << widget->toolTip();
  }
  return found;
}

}  // namespace cvl
