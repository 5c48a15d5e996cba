#include "CVLUIModel/SessionLogs/SessionLogController.h"

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

SessionLogController::SessionLogController(SessionLogStore store, std::unique_ptr<SessionLogPreferences> preferences,
                                           QObject* parent)
    : QObject(parent), store_(std::move(store)), preferences_(std::move(preferences)) {}

SessionLogController::~SessionLogController() = default;

std::unique_ptr<SessionLogController> SessionLogController::makeDefault(std::shared_ptr<UserDefaults> defaults) {
  std::filesystem::path directory;
  try {
    directory = SessionLogStore::defaultDirectory();
  } catch (...) {
    // The user's private temporary folder, never a shared one.
    try {
      directory = AppPaths::temporaryDirectory() / "SessionLogs";
    } catch (...) {
      directory = AppPaths::makePrivateTemporaryDirectory("CorvelSSH-SessionLogs-") / "SessionLogs";
    }
  }
  auto controller = std::make_unique<SessionLogController>(
      SessionLogStore(directory), std::make_unique<SessionLogPreferences>(std::move(defaults)));
  controller->applyRetention();
  return controller;
}

std::unique_ptr<SessionLogController> SessionLogController::makeTemporary() {
  const auto directory = AppPaths::temporaryDirectory() / ("CorvelSSH-SessionLogs-" + UUID().uuidString());
  return std::make_unique<SessionLogController>(SessionLogStore(directory),
                                                std::make_unique<SessionLogPreferences>(nullptr));
}

void SessionLogController::setShowingBrowser(bool showing) {
  if (showing == showingBrowser_) return;
  showingBrowser_ = showing;
  emit showingBrowserChanged();
}

void SessionLogController::setBookmarkSessionID(std::optional<UUID> id) {
  if (id == bookmarkSessionID_) return;
  bookmarkSessionID_ = id;
  emit bookmarkSessionIDChanged();
}

void SessionLogController::setBookmarkName(std::string name) {
  if (name == bookmarkName_) return;
  bookmarkName_ = std::move(name);
  emit bookmarkNameChanged();
}

void SessionLogController::raiseRevision() {
  ++revision_;
  emit revisionChanged();
}

void SessionLogController::setLastError(std::string message) {
  if (lastError_ != message) {
    lastError_ = message;
    emit lastErrorChanged();
  }
  emit recordingFailed(message);
}

void SessionLogController::registerSession(TerminalSession& session, std::optional<UUID> hostID, std::string label) {
  sources_[session.id()] = Source{hostID, std::move(label)};
  if (preferences_->shouldRecord(hostID)) startRecording(session);
}

bool SessionLogController::startRecording(TerminalSession& session) {
  if (!session.isConnected()) return false;
  if (session.isRecordingOutput()) return true;
  const auto found = sources_.find(session.id());
  const Source source = found != sources_.end() ? found->second : Source{std::nullopt, session.title()};
  const UUID sessionID = session.id();
  QPointer<SessionLogController> weak(this);
  std::shared_ptr<SessionLogWriter> writer;
  try {
    writer = SessionLogWriter::make(
        store_.directory, sessionID, source.hostID, source.label, preferences_->writerOptions(),
        [] { return std::chrono::system_clock::now(); },
        [weak](const SessionLogInfo& info) {
          MainExecutor::shared()->post([weak, info] {
            if (weak) weak->partClosed(info);
          });
        },
        [weak, sessionID](std::exception_ptr error, bool stopped) {
          MainExecutor::shared()->post([weak, sessionID, error, stopped] {
            if (!weak) return;
            const auto found = weak->writers_.find(sessionID);
            weak->writerFailed(sessionID, found == weak->writers_.end() ? nullptr : found->second, error, stopped);
          });
        },
        [weak, sessionID] {
          MainExecutor::shared()->post([weak, sessionID] {
            if (weak && weak->writers_.contains(sessionID)) weak->setPaused(sessionID, false);
          });
        });
  } catch (const std::exception& error) {
    setLastError(uiText("The session log could not be started: %1", {ErrorText::message(error)}));
    return false;
  }
  writers_[sessionID] = writer;
  recorded_[sessionID] = &session;
  bookmarkCounts_[sessionID] = 0;
  setPaused(sessionID, false);
  session.startRecording(writer);
  raiseRevision();
  return true;
}

void SessionLogController::writerFailed(const UUID& sessionID, const std::shared_ptr<SessionLogWriter>& writer,
                                        std::exception_ptr error, bool stopped) {
  const std::string reason = uiText("The session log could not be written: %1", {ErrorText::message(error)});
  if (!writer) return setLastError(reason);
  if (stopped) {
    // The writer writes nothing more: take the tap off so the session no longer shows REC.
    const auto session = recorded_[sessionID];
    if (session && session->outputTap() == writer) session->stopRecording();
    writers_.erase(sessionID);
    setPaused(sessionID, false);
    raiseRevision();
    setLastError(reason + " " + uiText("Recording has stopped."));
    return;
  }
  setPaused(sessionID, true);
  setLastError(
      reason + " " +
      uiText("Until it can be written again, output is not recorded; the gap is marked in the log."));
}

void SessionLogController::setPaused(const UUID& sessionID, bool paused) {
  if (paused ? !paused_.insert(sessionID).second : paused_.erase(sessionID) == 0) return;
  emit pausedChanged();
}

void SessionLogController::stopRecording(TerminalSession& session) {
  session.stopRecording();
  writers_.erase(session.id());
  setPaused(session.id(), false);
}

void SessionLogController::toggleRecording(TerminalSession& session) {
  if (session.isRecordingOutput()) {
    stopRecording(session);
  } else {
    startRecording(session);
  }
}

std::string SessionLogController::defaultBookmarkName(const TerminalSession& session) const {
  const auto found = bookmarkCounts_.find(session.id());
  const std::int64_t count = found == bookmarkCounts_.end() ? 0 : found->second;
  return uiText("Bookmark %1", {std::to_string(count + 1)});
}

void SessionLogController::beginBookmark(const TerminalSession& session) {
  setBookmarkName(defaultBookmarkName(session));
  setBookmarkSessionID(session.id());
}

void SessionLogController::addBookmark(TerminalSession& session, const std::string& name) {
  if (!session.isRecordingOutput()) return;
  const auto found = writers_.find(session.id());
  if (found == writers_.end()) return;
  std::string trimmed = Text::trimmingWhitespaceAndNewlines(name);
  if (trimmed.empty()) trimmed = defaultBookmarkName(session);
  found->second->addBookmark(trimmed);
  ++bookmarkCounts_[session.id()];
}

void SessionLogController::list(std::function<void(std::vector<SessionLogInfo>)> completion) const {
  QPointer<SessionLogController> weak(const_cast<SessionLogController*>(this));
  Task::run([store = store_] { return store.list(); },
            [weak, completion = std::move(completion)](TaskResult<std::vector<SessionLogInfo>> result) mutable {
              if (weak && result.hasValue()) completion(std::move(result.value()));
            });
}

int SessionLogController::remove(const std::vector<UUID>& ids) {
  int deleted = 0;
  for (const auto& id : ids)
    if (store_.remove(id)) ++deleted;
  raiseRevision();
  return deleted;
}

void SessionLogController::applyRetention() {
  QPointer<SessionLogController> weak(this);
  Task::run([store = store_, retention = preferences_->retention()] {
    return store.prune(retention, std::chrono::system_clock::now());
  },
            [weak](TaskResult<std::vector<UUID>> result) {
              if (weak && result.hasValue() && !result.value().empty()) weak->raiseRevision();
            });
}

void SessionLogController::partClosed(const SessionLogInfo&) {
  std::erase_if(writers_, [](const auto& entry) { return entry.second->isFinished(); });
  for (const UUID id : std::set<UUID>(paused_))
    if (!writers_.contains(id)) setPaused(id, false);
  raiseRevision();
  applyRetention();
}

}  // namespace cvl
