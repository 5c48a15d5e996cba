/*
 * Shows a warning while the session's link status is interrupted and hides itself otherwise. Each
 * linkStatusChanged signal makes refresh() read the status anew, and the constructor calls it once
 * so that an interruption already under way appears at once.
 */
#include "CVLUI/Session/MoshLinkBanner.h"

#include <QHBoxLayout>
#include <QLabel>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

MoshLinkBanner::MoshLinkBanner(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : SessionCard(8, parent), session_(std::move(session)) {
  setObjectName("moshLinkBanner");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(6);
  auto* icon = new QLabel;
  icon->setPixmap(SymbolIcon::icon("exclamationmark.triangle.fill").pixmap(16, 16));
  layout->addWidget(icon);
  message_ = new QLabel;
  message_->setTextFormat(Qt::PlainText);
  layout->addWidget(message_);
  connect(session_.get(), &TerminalSession::linkStatusChanged, this, &MoshLinkBanner::refresh);
  refresh();
}

// isHidden() tests the banner's own flag, so the message is reported even while the parent window
// is not on screen.
QString MoshLinkBanner::message() const { return isHidden() ? QString() : message_->text(); }

void MoshLinkBanner::refresh() {
  const auto& status = session_->linkStatus();
  const bool interrupted = status && status->kind == MoshLinkStatus::Case::interrupted;
  // The old text stays in the label after the link recovers; message() masks it.
  if (interrupted) message_->setText(QString::fromStdString(ErrorText::moshLinkLostMessage(status->seconds)));
  setVisible(interrupted);
}

}  // namespace cvl
