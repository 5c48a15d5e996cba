/*
 * Ties a session's outside effects (tunnels, clipboard, paste uploads) to state the model shares,
 * and decides what a remote clipboard write may do. makeSessionWindow builds that state and sets
 * callbacks on the model that hold it weakly, so they do nothing once it is gone. A write from the
 * remote side comes in through the session's handler, is decided by host, and is then copied,
 * dropped or parked on the session as a question. answerRemoteClipboardWrite later settles the
 * parked question and can store the choice for the host.
 */
#include <QCoreApplication>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/PasteUpload.h"
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"
#include "CVLUIModel/Session/SecureClipboard.h"
#include "CVLUIModel/Session/TunnelManager.h"

namespace cvl {

struct AppModel::SessionWindow {
  std::shared_ptr<TunnelManager> tunnels = std::make_shared<TunnelManager>();
  // Stays null when there is no GUI application, so users of it check first; the other three
  // members are filled from the start.
  std::shared_ptr<SecureClipboard> clipboard;
  std::shared_ptr<PasteUploadCenter> uploads = std::make_shared<PasteUploadCenter>();
  std::shared_ptr<RemoteClipboardPreferences> remoteClipboard = std::make_shared<RemoteClipboardPreferences>();
};

std::shared_ptr<AppModel::SessionWindow> AppModel::makeSessionWindow(AppModel& model) {
  auto window = std::make_shared<SessionWindow>();
  // The system clipboard needs the application's clipboard; without one (command-line tools,
  // some tests) copies go nowhere.
  if (QCoreApplication::instance() && QCoreApplication::instance()->inherits("QGuiApplication")) {
    window->clipboard = std::make_shared<SecureClipboard>(std::make_shared<SystemPasteboard>());
    // A secret still lying unchanged on the clipboard does not outlive the application.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &model,
                     [clipboard = std::weak_ptr<SecureClipboard>(window->clipboard)] {
                       if (auto held = clipboard.lock()) held->clearPending();
                     });
  }
  // The model's callbacks capture this weak pointer, so they do not keep the window state alive; a
  // call made after it is gone finds nothing to lock and returns.
  std::weak_ptr<SessionWindow> weak = window;
  model.services.attachTunnels = [weak](const UUID& sessionID, const UUID& hostID,
                                        const std::shared_ptr<SSHSession>& session,
                                        const std::vector<PortForwardRule>& rules) {
    if (auto held = weak.lock()) held->tunnels->attach(sessionID, hostID, session, rules);
  };
  model.services.detachTunnels = [weak](const UUID& sessionID) {
    if (auto held = weak.lock()) held->tunnels->detach(sessionID);
  };
  model.clipboardCopy = [weak](const std::string& text, ClipboardKind kind) {
    const auto held = weak.lock();
    if (!held || !held->clipboard) return;
    // Any kind that is neither secret nor publicData goes to the clipboard as remote text.
    held->clipboard->copy(text, kind == ClipboardKind::secret       ? SecureClipboard::Kind::secret
                                : kind == ClipboardKind::publicData ? SecureClipboard::Kind::publicData
                                                                    : SecureClipboard::Kind::remoteText);
  };
  return window;
}

// These accessors need sessionWindow to be set. clipboard() hands out a pointer because it can be
// null, while the others return references.
TunnelManager& AppModel::tunnels() const { return *sessionWindow->tunnels; }
SecureClipboard* AppModel::clipboard() const { return sessionWindow->clipboard.get(); }
PasteUploadCenter& AppModel::uploads() const { return *sessionWindow->uploads; }
RemoteClipboardPreferences& AppModel::remoteClipboard() const { return *sessionWindow->remoteClipboard; }

// Puts a new preferences object in place of the old one, so fetch remoteClipboard() again after
// this call instead of keeping an earlier reference.
void AppModel::useRemoteClipboardDefaults(std::shared_ptr<UserDefaults> defaults) {
  sessionWindow->remoteClipboard = std::make_shared<RemoteClipboardPreferences>(std::move(defaults));
}

void AppModel::installSessionWindowHandlers(TerminalSession& session) {
  const QPointer<AppModel> model(this);
  session.onRemoteClipboardWrite = [model](TerminalSession& from, const std::string& text) {
    if (model) model->receiveRemoteClipboardWrite(text, from);
  };
  // The drop handler is stored in the very session it uses, so it holds a guarded pointer, which
  // adds no ownership and reads as null once the session is destroyed.
  const QPointer<TerminalSession> weakSession(&session);
  session.onFileDrop = [model, weakSession](const std::vector<TerminalDroppedItem>& items) {
    if (model && weakSession) model->uploads().start(items, *weakSession);
  };
}

void AppModel::receiveRemoteClipboardWrite(const std::string& text, TerminalSession& session) {
  // A session without a known host passes an empty host, and the preferences decide for that case
  // too.
  switch (remoteClipboard().decision(hostIDForSession(session))) {
    case RemoteClipboardPreferences::Decision::copy:
      if (clipboardCopy) clipboardCopy(text, ClipboardKind::remoteText);
      return;
    case RemoteClipboardPreferences::Decision::drop:
      // Dropping also takes away a question left over from an earlier write.
      session.setPendingClipboardWrite(std::nullopt);
      return;
    case RemoteClipboardPreferences::Decision::ask:
      // The question shown stays as it is until answered; what comes meanwhile is only counted.
      if (auto pending = session.pendingClipboardWrite()) {
        // Works on a copy and hands it back to the session. If A, B and C arrive before an answer,
        // the question still holds A and refusedWrites has gone up by 2.
        ++pending->refusedWrites;
        session.setPendingClipboardWrite(std::move(pending));
      } else {
        session.setPendingClipboardWrite(TerminalSession::PendingClipboardWrite(text));
      }
      return;
  }
}

void AppModel::answerRemoteClipboardWrite(RemoteClipboardAnswer answer, TerminalSession& session) {
  const auto pending = session.pendingClipboardWrite();
  if (!pending) return;
  // Cleared before the answer is carried out, so a second answer to the same question returns at
  // the check above and copies nothing.
  session.setPendingClipboardWrite(std::nullopt);
  const auto host = hostIDForSession(session);
  switch (answer) {
    case RemoteClipboardAnswer::alwaysForHost:
      // With no known host there is nowhere to store the choice, and this answer then works like
      // allowOnce.
      if (host) remoteClipboard().setChoice(RemoteClipboardPreferences::HostChoice::allow, *host);
      [[fallthrough]];
    case RemoteClipboardAnswer::allowOnce:
      if (clipboardCopy) clipboardCopy(pending->text, ClipboardKind::remoteText);
      return;
    case RemoteClipboardAnswer::denyForHost:
      // The refused text needs no further step, since the pending write has already been cleared.
      if (host) remoteClipboard().setChoice(RemoteClipboardPreferences::HostChoice::deny, *host);
      return;
  }
}

}  // namespace cvl
