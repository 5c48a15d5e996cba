#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "CVLTerminal/SessionLogs/SessionLogWriter.h"
#include "CVLUIModel/SessionLogs/SessionLogPreferences.h"

namespace cvl {

class TerminalSession;

// The one owner of session recording: starts and stops a writer per recorded session, names
// bookmarks, keeps the prompt and browser state, lists and deletes logs and applies the
// retention. Main thread only; file work runs on background tasks and the writers' queues.
// Every recording failure (a log that cannot start, a write that fails, a writer that stops)
// sets `lastError` and is announced through `recordingFailed`. While a recording's writes fail
// the session counts as paused, until a write works again.
class SessionLogController : public QObject {
  Q_OBJECT

 public:
  struct Source {
    std::optional<UUID> hostID;
    std::string label;
  };

  SessionLogController(SessionLogStore store, std::unique_ptr<SessionLogPreferences> preferences,
                       QObject* parent = nullptr);
  ~SessionLogController() override;

  // Over the default folder (else the private temporary folder's "SessionLogs") and the user's
  // stored preferences; starts one retention pass.
  static std::unique_ptr<SessionLogController> makeDefault(std::shared_ptr<UserDefaults> defaults = UserDefaults::standard());
  // Over a fresh private temporary folder, with preferences that store nothing.
  static std::unique_ptr<SessionLogController> makeTemporary();

  const SessionLogStore& store() const { return store_; }
  SessionLogPreferences& preferences() const { return *preferences_; }
  std::int64_t revision() const { return revision_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  bool showingBrowser() const { return showingBrowser_; }
  void setShowingBrowser(bool showing);
  const std::optional<UUID>& bookmarkSessionID() const { return bookmarkSessionID_; }
  void setBookmarkSessionID(std::optional<UUID> id);
  const std::string& bookmarkName() const { return bookmarkName_; }
  void setBookmarkName(std::string name);
  const std::map<UUID, std::shared_ptr<SessionLogWriter>>& writers() const { return writers_; }
  const std::map<UUID, Source>& sources() const { return sources_; }
  const std::map<UUID, std::int64_t>& bookmarkCounts() const { return bookmarkCounts_; }
  // The session is recording but its log cannot be written at the moment.
  bool isPaused(const UUID& sessionID) const { return paused_.contains(sessionID); }

  // Called once a session's shell is attached and started.
  void registerSession(TerminalSession& session, std::optional<UUID> hostID, std::string label);
  bool startRecording(TerminalSession& session);
  void stopRecording(TerminalSession& session);
  void toggleRecording(TerminalSession& session);
  void beginBookmark(const TerminalSession& session);
  std::string defaultBookmarkName(const TerminalSession& session) const;
  void addBookmark(TerminalSession& session, const std::string& name);

  // The stored logs, newest first, read on a background task; the completion runs on the
  // main thread unless the controller is gone.
  void list(std::function<void(std::vector<SessionLogInfo>)> completion) const;
  // The number of logs deleted; active logs are refused. Always raises `revision`.
  int remove(const std::vector<UUID>& ids);
  void applyRetention();
  void partClosed(const SessionLogInfo& info);

 signals:
  void revisionChanged();
  void lastErrorChanged();
  void showingBrowserChanged();
  void bookmarkSessionIDChanged();
  void bookmarkNameChanged();
  // The sentence of a recording failure, for the main window's alert.
  void recordingFailed(const std::string& message);
  void pausedChanged();

 private:
  void raiseRevision();
  void setLastError(std::string message);
  void writerFailed(const UUID& sessionID, const std::shared_ptr<SessionLogWriter>& writer,
                    std::exception_ptr error, bool stopped);
  void setPaused(const UUID& sessionID, bool paused);

  SessionLogStore store_;
  std::unique_ptr<SessionLogPreferences> preferences_;
  std::int64_t revision_ = 0;
  std::optional<std::string> lastError_;
  bool showingBrowser_ = false;
  std::optional<UUID> bookmarkSessionID_;
  std::string bookmarkName_;
  std::map<UUID, std::shared_ptr<SessionLogWriter>> writers_;
  std::map<UUID, Source> sources_;
  std::map<UUID, std::int64_t> bookmarkCounts_;
  // The recorded sessions, so a writer that stops by itself can be detached.
  std::map<UUID, QPointer<TerminalSession>> recorded_;
  std::set<UUID> paused_;
};

}  // namespace cvl
