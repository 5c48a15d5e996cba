/*
 * Shows what an SSH connection negotiated and marks the connection when a legacy algorithm is
 * among it. SessionInfoButton reads the algorithms again on each state change of its session to
 * choose icon and colour, and once more when it opens the popover, so an open SessionInfoView is a
 * snapshot. The button's popover pointer is the one record of whether a popover is open:
 * SessionPopover::present() sets it, and the closed signal resets it.
 */
#include "CVLUI/Session/ConnectionDetails.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// The four legacy lists are merged into one set, so a negotiated name is matched whatever its
// category. The search through the result keeps the first-seen order and drops repeats: the same
// legacy cipher in both directions is listed once.
std::vector<std::string> legacyAlgorithmNames(const SSHNegotiatedAlgorithms& algorithms) {
  const auto& legacy = SSHAlgorithmPolicy::legacyAdditions();
  std::set<std::string> names;
  for (const auto* list : {&legacy.keyExchange, &legacy.hostKeys, &legacy.ciphers, &legacy.macs}) {
    names.insert(list->begin(), list->end());
  }
  std::vector<std::string> found;
  for (const auto* name : {&algorithms.keyExchange, &algorithms.hostKey, &algorithms.cipherClientToServer,
                           &algorithms.cipherServerToClient, &algorithms.macClientToServer,
                           &algorithms.macServerToClient}) {
    if (names.contains(*name) && std::find(found.begin(), found.end(), *name) == found.end()) {
      found.push_back(*name);
    }
  }
  return found;
}

std::string algorithmPairText(const std::string& clientToServer, const std::string& serverToClient,
                              const std::string& fallback) {
  // Two empty names count as equal and give an empty text, which is the case the fallback serves.
  // "a" and "a" give "a"; "a" and "b" give "a / b".
  const std::string text = clientToServer == serverToClient ? clientToServer : clientToServer + " / " + serverToClient;
  return text.empty() ? fallback : text;
}

std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms(const TerminalSession& session) {
  const auto& ssh = session.sshSession();
  return ssh ? ssh->negotiatedAlgorithms() : std::nullopt;
}

QString legacyWarningText(const std::vector<std::string>& names) {
  std::string joined;
  // The separator goes before each name but the first, so an empty list leaves the joined text
  // empty.
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return uiQText("This connection uses legacy algorithms: %1", {joined});
}

// --- SessionPopover ---

SessionPopover::SessionPopover(QWidget* content, QWidget* parent) : QFrame(parent, Qt::Popup) {
  setFrameShape(QFrame::StyledPanel);
  // The popover deletes itself once closed, so a pointer to it must be dropped at that point;
  // present() does this through the closed signal.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

void SessionPopover::showBelow(QWidget* anchor) {
  // The size must be settled first, because the position below is computed from width().
  adjustSize();
  // Centres the popover under the anchor. For an anchor 40 wide and a popover 320 wide, the local
  // x is 20 - 160 = -140, with the top at the anchor's lower edge.
  QPoint origin = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
  if (const auto* screen = anchor->screen()) {
    const auto area = screen->availableGeometry();
    // Keeps the popover within the screen's usable width. The inner max stops the upper bound from
    // falling below the lower one, which std::clamp does not allow; a popover wider than the
    // screen starts at its left edge.
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
  }
  move(origin);
  show();
}

void SessionPopover::present(QWidget* anchor, SessionPopover*& popover, bool showing,
                             const std::function<QWidget*()>& content) {
  // Nothing happens when the requested state already holds, so repeated calls neither stack
  // popovers nor close a missing one.
  if (showing == (popover != nullptr)) return;
  if (!showing) {
    // The pointer is not reset here: closing hides the widget, hideEvent() emits closed, and the
    // handler connected below clears it.
    popover->close();
    return;
  }
  popover = new SessionPopover(content(), anchor);
  // The lambda refers to the caller's own pointer variable, which must therefore live as long as
  // the anchor. A member of the anchor, as in SessionInfoButton, meets this.
  connect(popover, &SessionPopover::closed, anchor, [&popover] { popover = nullptr; });
  popover->showBelow(anchor);
}

// Reporting from the hide event covers a click outside the popup as well as a call to close().
void SessionPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  emit closed();
}

// --- SessionInfoView ---

namespace {

QLabel* selectableValue(const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  label->setFont(font);
  return label;
}

}  // namespace

SessionInfoView::SessionInfoView(std::optional<SSHNegotiatedAlgorithms> algorithms, bool usesLegacy, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  auto* title = new QLabel(uiQText("Connection Details"));
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  layout->addWidget(title);
  if (algorithms) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    // A MAC that is empty in both directions gets explanatory text in place of a blank, while the
    // cipher row has an empty fallback.
    const std::pair<QString, std::string> rows[] = {
        {uiQText("Key exchange"), algorithms->keyExchange},
        {uiQText("Host key"), algorithms->hostKey},
        {uiQText("Cipher"), algorithmPairText(algorithms->cipherClientToServer, algorithms->cipherServerToClient, "")},
        {uiQText("MAC"), algorithmPairText(algorithms->macClientToServer, algorithms->macServerToClient,
                                           uiText("built into the cipher"))},
    };
    int row = 0;
    for (const auto& [label, value] : rows) {
      auto* name = new QLabel(label);
      name->setForegroundRole(QPalette::PlaceholderText);
      grid->addWidget(name, row, 0);
      auto* shown = selectableValue(value);
      // The displayed, translated label doubles as the object name, and value() finds the text by
      // it. Changing one without the other breaks the lookup.
      shown->setObjectName(label);
      grid->addWidget(shown, row, 1);
      ++row;
    }
    layout->addLayout(grid);
    if (usesLegacy) {
      // warning_ is created only for reported algorithms with the legacy flag set; otherwise it
      // stays null and warning() returns an empty string.
      warning_ = new QLabel(legacyWarningText(legacyAlgorithmNames(*algorithms)));
      warning_->setWordWrap(true);
      warning_->setStyleSheet("color: #e67e00;");
      layout->addWidget(warning_);
    }
  } else {
    notReported_ = new QLabel(uiQText("Not reported by this connection."));
    notReported_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(notReported_);
  }
  setMinimumWidth(320);
}

QString SessionInfoView::value(const QString& label) const {
  const auto* shown = findChild<QLabel*>(label);
  return shown ? shown->text() : QString();
}

QString SessionInfoView::warning() const { return warning_ ? warning_->text() : QString(); }
QString SessionInfoView::notReported() const { return notReported_ ? notReported_->text() : QString(); }

// --- SessionInfoButton ---

SessionInfoButton::SessionInfoButton(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QToolButton(parent), session_(std::move(session)) {
  setToolTip(uiQText("Connection Details"));
  setAccessibleName(uiQText("Connection Details"));
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [this] { setShowing(!showing()); });
  connect(session_.get(), &TerminalSession::stateChanged, this, &SessionInfoButton::refresh);
  refresh();
}

// Without reported algorithms the button shows the ordinary shield and legacy_ is false. A popover
// that is already open is not updated from here.
void SessionInfoButton::refresh() {
  const auto algorithms = negotiatedAlgorithms(*session_);
  legacy_ = algorithms && !legacyAlgorithmNames(*algorithms).empty();
  setIcon(SymbolIcon::icon(legacy_ ? "exclamationmark.shield" : "lock.shield"));
  setStyleSheet(legacy_ ? "QToolButton { color: #e67e00; background: rgba(230, 126, 0, 0.18); }" : QString());
}

void SessionInfoButton::setShowing(bool showing) {
  // The content function runs only when a popover is actually opened, so the algorithms are read
  // at that moment and closing builds no view.
  SessionPopover::present(this, popover_, showing, [this] {
    const auto algorithms = negotiatedAlgorithms(*session_);
    return new SessionInfoView(algorithms, algorithms && !legacyAlgorithmNames(*algorithms).empty());
  });
}

SessionInfoView* SessionInfoButton::infoView() const {
  // The view is looked up inside the popover, which leaves no second pointer to reset when the
  // popover goes away.
  return popover_ ? popover_->findChild<SessionInfoView*>() : nullptr;
}

}  // namespace cvl
